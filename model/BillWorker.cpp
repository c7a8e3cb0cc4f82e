// The road of a bill: taking it, the worker thread, loading and checking it, dispatch, finishing
// its input file, and the error paths.

#include <system_error>

#include "adapter/Wrapper.h"
#include "common/Lang.h"
#include "common/LocalTime.h"
#include "common/Log.h"
#include "common/Money.h"
#include "common/UserInterface.h"
#include "config/AppConfig.h"
#include "intake/BillParser.h"
#include "intake/InputFiles.h"
#include "model/DeviceOperation.h"
#include "model/TolmarModel.h"
#include "platform/ClassLibraryException.h"
#include "platform/Files.h"
#include "platform/MainLoop.h"
#include "platform/Paths.h"

namespace tolmar::pn8100::bll {

namespace {

std::string timeText(const char* format) {
    const std::tm now = localTimeNow();
    char buffer[64];
    const std::size_t n = std::strftime(buffer, sizeof buffer, format, &now);
    return std::string(buffer, n);
}

// "info.txt" (-1105, -1106) or "Fm_sts.bin" (-1108) could not be written.
bool isStatusFileError(int16_t code) { return code == -1105 || code == -1106 || code == -1108; }

// Runs one step of an error path; a failure of the step is logged and the path goes on.
template <typename Step>
void guarded(Step step) {
    try {
        step();
    } catch (const FmException& error) {
        logLocator->log(-999, error.what());
    } catch (const std::exception& error) {
        logLocator->log(-999, error.what());
    } catch (const platform::Exception& error) {
        logLocator->log(-999, error.message());
    } catch (...) {
        logLocator->log(-999, "Unknown error");
    }
}

// Names the current thread in `mark` for the mark's lifetime.
class ThreadMark {
public:
    explicit ThreadMark(std::atomic<std::thread::id>& mark) : mark_(mark) { mark_ = std::this_thread::get_id(); }
    ~ThreadMark() { mark_ = std::thread::id(); }
    ThreadMark(const ThreadMark&) = delete;
    ThreadMark& operator=(const ThreadMark&) = delete;

private:
    std::atomic<std::thread::id>& mark_;
};

// The pause between the probes while intake waits for the module; starting the PPEKK keeps its own
// back-off.
constexpr std::chrono::milliseconds kModuleWait{5000};
// The pause between two reads of a record whose settling waits for the module.
constexpr std::chrono::milliseconds kSettlingReadPause{1000};

std::mutex moduleWaitMutex;
std::chrono::milliseconds moduleWaitOverride{0};

}  // namespace

bool TolmarModel::onBill(std::unique_ptr<dal::IBillLoader> loader) { return takeBill(std::move(loader), false); }

bool TolmarModel::takeBill(std::unique_ptr<dal::IBillLoader> loader, bool fromWindow) {
    std::lock_guard<std::mutex> lock(workerMutex_);
    if (!accepting_.load() || closeRequested()) return false;
    // A worker that has not done its last act may still be waiting for this thread: the bill stays
    // with its source, and the worker's last act resumes the listener.
    if (!workerDone_) return false;
    if (worker_.joinable()) {
        if (worker_.get_id() == std::this_thread::get_id())
            throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
        worker_.join();  // it has set its done flag: only its return is left
    }
    loader_ = std::move(loader);
    refusalShown_ = false;
    fileLoader_ = dynamic_cast<dal::FileBillLoader*>(loader_.get());
    windowBill_ = fromWindow;
    fileFinished_ = false;
    keepIntakeStopped_ = false;
    errorReportIntake_.reset();
    switchedOff_ = false;
    waitingForFolder_ = false;
    moduleLost_ = false;
    waitingForModule_ = false;
    receiptShown_ = false;
    commandBill_ = false;
    questionBill_ = loader_ && dal::commandOf(loader_->text()).wantsAnswer();
    billLeftAtClose_ = false;
    // No other source hands a bill over before the worker is under way.
    applyAccepting(false);
    workerDone_ = false;
    try {
        worker_ = std::thread(&TolmarModel::processBillOnWorker, this);
    } catch (...) {
        workerDone_ = true;
        throw;
    }
    return true;
}

bool TolmarModel::onBillText(const std::string& text) {
    return takeBill(std::make_unique<dal::BufferBillLoader>(text), true);
}

bool TolmarModel::takeWindowMessageBill(platform::WindowHandle answerWindow) {
    if (!listener_ || heldForUser()) return false;  // only the user ends that hold
    setAccepting(true);
    if (recordKept()) return false;
    senderWindow_ = answerWindow;
    accepting_ = true;
    bool taken = false;
    try {
        taken = onBill(listener_->nextBill());
    } catch (...) {
        setAccepting(true);
        throw;
    }
    if (!taken) setAccepting(true);  // accepting back by the rule: in this mode, off
    return taken;
}

bool TolmarModel::recordKept() const {
    const RecordHold hold = receiptRun_->hold();
    return hold == RecordHold::settles || hold == RecordHold::user;
}

bool TolmarModel::heldForUser() const {
    const RecordHold hold = receiptRun_->hold();
    return hold == RecordHold::user || hold == RecordHold::damaged || inputListHeld_.load();
}

bool TolmarModel::workerDone() const {
    std::lock_guard<std::mutex> lock(workerMutex_);
    return workerDone_;
}

bool TolmarModel::waitForWorker(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(workerMutex_);
    return workerFinished_.wait_for(lock, timeout, [this] { return workerDone_; });
}

void TolmarModel::setAccepting(bool on) { switchIntake(on, true); }

void TolmarModel::switchOnByUser() {
    {
        std::lock_guard<std::mutex> lock(workerMutex_);
        // A record to settle goes to the worker's thread, as the probes of the wait for the module
        // settle it: its reads (a start script's wait among them) never hold the main thread, and
        // intake stays off until the settling decides; one under way there decides alone. A bill's
        // worker under way: as setAccepting.
        if (receiptHeld() && !closeRequested()) {
            if (!workerDone_ && waitingForModule_) return;
            if (workerDone_ && !settling()) {
                waitingForModule_ = true;
                waitingForFolder_ = false;
                applyAccepting(false);
                startProbe();
                return;
            }
        }
    }
    setAccepting(true);
}

void TolmarModel::setAcceptingAfterError(bool on) { switchIntake(on, false); }

void TolmarModel::switchIntake(bool on, bool settle) {
    // A switch made while the settling below reports its error (the error box's own) leaves intake
    // to the settling's outcome: off, or waiting for the input folder. So does an error box's switch
    // while a settling runs on the worker's thread.
    if (settlingThread_.load() == std::this_thread::get_id() || (!settle && settling())) return;
    const bool switchOff = settle && !on;
    // A receipt an earlier run left under way is settled before any bill is taken.
    if (on && settle && receiptHeld()) {
        const ThreadMark settling(settlingThread_);
        if (!settleReceiptRecord()) on = false;
    }
    const bool waitForFolder = recordFileStayed_.exchange(false);
    std::lock_guard<std::mutex> lock(workerMutex_);
    // A settling that waits for the module goes on reading (its probes settle it); only the user's
    // switch-off ends that wait. Otherwise the user's switch, or an error box's switch-on, ends a
    // wait for the module.
    if (switchOff) receiptRun_->stopWaiting();
    if (receiptRun_->waitsForModule()) {
        // A probe under way settles it; this switch changes nothing meanwhile.
        if (!workerDone_) return;
        waitingForModule_ = true;
        guarded([this] { armModuleProbe(); });
        applyAccepting(false);
        return;
    }
    if (settle || on) waitingForModule_ = false;
    if (!workerDone_) {
        // Intake resumes only once the worker has ended (finishWorker); off is at once.
        if (reportingError_)
            errorReportIntake_ = on;
        else
            switchedOff_ = !on;
        if (!on) applyAccepting(false);
        return;
    }
    waitingForFolder_ = false;
    applyAccepting(on);
    if (waitForFolder && listener_) {
        // as after a bill whose input file stayed
        waitingForFolder_ = true;
        listener_->waitUntilWritable();
    }
}

void TolmarModel::onInputFolderWritable() {
    {
        std::lock_guard<std::mutex> lock(workerMutex_);
        if (!waitingForFolder_ || !workerDone_) return;
        waitingForFolder_ = false;
        applyAccepting(true);
    }
    if (intakeChanged) intakeChanged();
}

void TolmarModel::setModuleWaitForTests(std::chrono::milliseconds pause) {
    std::lock_guard<std::mutex> lock(moduleWaitMutex);
    moduleWaitOverride = pause;
}

std::chrono::milliseconds TolmarModel::moduleWait() {
    std::lock_guard<std::mutex> lock(moduleWaitMutex);
    return moduleWaitOverride.count() > 0 ? moduleWaitOverride : kModuleWait;
}

void TolmarModel::awaitModule() {
    {
        std::lock_guard<std::mutex> lock(workerMutex_);
        if (!moduleProbe_ || !workerDone_ || closeRequested()) return;
    }
    // A record from before the start: its box says that its bill waits, as when its reads fail.
    if (!inputListHeld_.load())
        guarded([&] { receiptRun_->awaitModule(Qorv::BatError("no fiscal module answers at the start")); });
    std::lock_guard<std::mutex> lock(workerMutex_);
    waitingForModule_ = true;
    guarded([this] { armModuleProbe(); });
}

void TolmarModel::armModuleProbe() {
    if (!moduleProbe_) return;  // no listener: no bill to wait for either
    // The reads of a record waiting for its settling go each second, as the live road reads a
    // receipt whose closing was answered.
    moduleProbe_->setInterval(receiptRun_->waitsForModule() ? std::min(moduleWait(), kSettlingReadPause) : moduleWait());
    moduleProbe_->start();
}

void TolmarModel::onModuleProbeDue() {
    std::lock_guard<std::mutex> lock(workerMutex_);
    if (!moduleProbe_) return;
    moduleProbe_->stop();  // the next pause counts from this probe's end
    if (!waitingForModule_ || !workerDone_ || closeRequested()) return;
    startProbe();
}

void TolmarModel::startProbe() {
    if (worker_.joinable()) worker_.join();  // it has set its done flag: only its return is left
    workerDone_ = false;
    switchedOff_ = false;
    try {
        worker_ = std::thread(&TolmarModel::probeModuleForIntake, this);
    } catch (...) {
        workerDone_ = true;
        guarded([this] { armModuleProbe(); });
    }
}

void TolmarModel::probeModuleForIntake() {
    bool ready = false;
    // A record from before the start is settled first: its reads are the probe, and intake comes
    // back only as its settling decides (a hold it meets ends the wait).
    const bool settles = receiptHeld();
    {
        const ThreadMark probing(probeThread_);
        if (settles) {
            const ThreadMark settling(settlingThread_);
            guarded([&] { ready = settleReceiptRecord(); });
        } else {
            guarded([&] { ready = isReadyForBill(false); });
        }
    }
    const bool waitForFolder = recordFileStayed_.exchange(false);
    std::lock_guard<std::mutex> lock(workerMutex_);
    guarded([&] {
        const bool again = settles ? receiptRun_->waitsForModule() : !ready;
        if (waitingForModule_ && again) {
            if (!closeRequested()) armModuleProbe();
            return;
        }
        // Answered, or the user switched while the probe ran (switchedOff_ then says how).
        const bool on = waitingForModule_ ? ready : !switchedOff_;
        waitingForModule_ = false;
        if (waitForFolder && !switchedOff_ && listener_) {
            // as after a bill whose input file stayed
            applyAccepting(false);
            waitingForFolder_ = true;
            listener_->waitUntilWritable();
        } else {
            applyAccepting(on);
        }
    });
    if (intakeChanged) guarded([this] { intakeChanged(); });
    workerDone_ = true;
    workerFinished_.notify_all();
}

void TolmarModel::onInputPathReach(const std::optional<platform::ForeignLink>& refused) {
    inputPathRefused_ = refused.has_value();
    if (intakeChanged) intakeChanged();
    // A link put at the path and taken away again and again gives one box until a bill is taken.
    if (!refused || refusalShown_.exchange(true)) return;
    // The input folder (a pattern's folder), without following anything on its way.
    std::string inputFolder = platform::splitPath(config_->paths.inputPath).folder;
    if (inputFolder.size() > 1) inputFolder.pop_back();
    const std::string text = Lang::translate(Lang::Text{
        "inputPathRefused",
        "No bill is taken from the folder '%1': the link '%2' on its way belongs to the user %3, not to the program's user or "
        "root, and is not followed. Replace the link by the folder itself or by a link of the program's user; "
        "intake goes on once the path holds no other user's link.",
        {inputFolder, refused->link, refused->ownerText()}});
    // Shown after this scan: the listener goes on scanning while the box waits for the user.
    platform::MainLoop::current().post([text] { uiLocator->notify(text); });
}

bool TolmarModel::intakeHeld() const {
    return intakeHeld_ > 0 || receiptHeld();
}

bool TolmarModel::acceptingRule() const {
    if (intakeHeld()) return false;
    return !config_->useMessages || config_->listenerType == 1;
}

void TolmarModel::applyAccepting(bool on) {
    // Once a close is asked no bill starts: what still ends (a box, a worker) cannot switch it on.
    on = on && !closeRequested();
    intakeOn_ = on && !intakeHeld();
    accepting_ = on && acceptingRule();
    if (!listener_) return;
    if (accepting_.load())
        listener_->resume();
    else
        listener_->pause();
}

bool TolmarModel::messageMode() const { return config_->useMessages; }

void TolmarModel::onListenerError(const FmException& error) {
    uiLocator->error(std::make_exception_ptr(FmException(-1103, error.what())));
}

void TolmarModel::rejectBill(const std::exception& error) {
    std::lock_guard<std::mutex> lock(workerMutex_);
    if (!loader_ || !workerDone_) return;  // no bill, or it belongs to a running worker
    files_.writeFmErrorFile(timeText("%d.%m.%Y %H:%M:%S") + "\r\n" + error.what() + "\r\n" + loader_->text());
    // A file whose loader read no bill was left to its next scan when the bill was taken.
    if (fileLoader_ && fileLoader_->isValid()) {
        const std::string path = fileLoader_->path();
        if (!fileLoader_->remove(config_->accessControl) && !fileLoader_->gone()) {
            undeletable_.remember(path, fileLoader_->identity(), fileLoader_->folder());
            logLocator->log(-1104, InputFileRecord::undeletableText(path));
        }
    }
    applyAccepting(false);
}

void TolmarModel::processBillOnWorker() {
    bool recompute = false;
    try {
        {
            std::lock_guard<std::mutex> lock(workerMutex_);
            accepting_ = false;
            if (listener_) listener_->pause();
        }
        uiLocator->start();
        bool ready = false;
        try {
            // A close ends the probe before its next request.
            const Qorv::Wrapper::CloseEndsRequests closeEnds(*adapter_);
            ready = isReadyForBill();
        } catch (const Qorv::CloseAskedError&) {
        }
        // A probe ended by a close says nothing of the module, and a close after it begins nothing:
        // the bill stays for the next start.
        if (closeRequested()) {
            if (questionBill_) leaveQuestionAtClose();
            leaveBillToTheStart(false);
        }
        if (!ready) {
            moduleLost_ = true;
            if (questionBill_)
                throw FmException(-1008, {Lang::Text{"questionNotAnswered",
                                                     "The fiscal module did not answer before the question: it gets "
                                                     "no answer, and the status of the last bill stays as it was. Ask "
                                                     "again once the module answers.",
                                                     {}}});
            throw FmException(-1008, "Chdu connection test failed at paragon start");
        }
        processBill();
        if (messageMode() && loader_ && loader_->isValid()) {
            postToSender(1, 0);
            logWindowMessage(1, 0);
        }
        recompute = true;
    } catch (const BillLeftToTheStart&) {
        // A close ended the bill inside its receipt: no status, no box, no answer.
    } catch (const BillHeld&) {
        // The receipt's outcome is not known: its hold told it and set the status.
        if (messageMode()) answerFailedBill();
    } catch (const FmException& error) {
        reportBillError(error.what(), error.code(), std::current_exception());
        recompute = !error.isCritical();
        if (messageMode()) answerFailedBill();
    } catch (const platform::Exception& error) {
        reportBillError(error.message(), -999, std::make_exception_ptr(FmException(-999, error.message())));
    } catch (const std::exception& error) {
        reportBillError(error.what(), -999, std::current_exception());
    } catch (...) {
        reportBillError("Unknown error", -999, std::make_exception_ptr(FmException(-999, "Unknown error")));
    }
    // A bill found not registered that ended with no status of its own is owed its telling.
    guarded([this] { receiptRun_->told(false); });
    guarded([] { uiLocator->end(); });
    finishWorker(recompute);
}

void TolmarModel::finishWorker(bool recompute) {
    std::lock_guard<std::mutex> lock(workerMutex_);
    bool on = errorReportIntake_.value_or(recompute);
    if (keepIntakeStopped_ || switchedOff_) on = false;
    waitingForFolder_ = keepIntakeStopped_ && !switchedOff_;
    // A bill whose own probe failed: intake goes on by itself once the module answers again.
    waitingForModule_ = moduleLost_ && !on && !switchedOff_ && !waitingForFolder_ && moduleProbe_;
    guarded([&] {
        applyAccepting(on);
        if (waitingForFolder_ && listener_) listener_->waitUntilWritable();
        if (waitingForModule_) armModuleProbe();
    });
    if (intakeChanged) guarded([this] { intakeChanged(); });
    workerDone_ = true;
    workerFinished_.notify_all();
}

void TolmarModel::answerFailedBill() {
    guarded([this] {
        if (!adapter_->isOpen()) adapter_->openFM();
        const int64_t online = adapter_->getPrinterStatus().online ? 1 : 0;
        postToSender(3, online);
        logWindowMessage(3, static_cast<int32_t>(online));
    });
}

void TolmarModel::reportBillError(const std::string& text, int16_t code, std::exception_ptr error) {
    // One failure, one entry: a device operation has logged its own failure already.
    if (error != loggedDeviceError) guarded([&] { logLocator->log(code, text); });
    loggedDeviceError = nullptr;
    // A registered receipt whose bill failed afterwards (its input file stayed, "info.txt" could not
    // be written): its uid and number stay in the snapshot, so the sender does not send it again.
    // So does the receipt a command bill found there when only a status file could not be written.
    // A question's failure is not a bill's outcome: the status stays the last bill's, which the
    // sender may take for its own.
    bool statusWritten = false;
    guarded([&] {
        if (questionBill_) return;
        if (receiptShown_ || (commandBill_ && isStatusFileError(code)))
            setStateKeepingReceipt(code);
        else
            setState(code);
        statusWritten = true;
    });
    // A bill found not registered is told only once its status is written, before its box.
    guarded([&] { receiptRun_->told(statusWritten); });
    // What the error's report switches intake to holds from the worker's end.
    setReportingError(true);
    guarded([&] { uiLocator->error(error); });
    setReportingError(false);
    if (fileLoader_ && !fileFinished_) guarded([this] { finishInputFile(config_->deleteControl, false); });
}

void TolmarModel::processBill() {
    if (!loadBill()) return;
    switch (dal::billKind(*bill_)) {
    case 2:
        processFiscalReceipt();
        break;
    case 1:
        processLocationBill();
        break;
    default:
        commandBill_ = true;
        processCommandBill();
        break;
    }
    if (!config_->billRelease && !fileFinished_) finishInputFile(config_->deleteControl, true);
}

bool TolmarModel::loadBill() {
    if (!loader_ || !loader_->isValid()) {
        if (messageMode()) postToSender(1, 3);
        if (fileLoader_) leaveUnreadInputFile();
        return false;
    }
    if (fileLoader_) unreadInputFiles_.erase(fileLoader_->path());
    if (fileLoader_ && undeletable_.contains(fileLoader_->path(), fileLoader_->identity())) {
        // Its bill ran already: only its removal is tried again.
        finishInputFile(config_->deleteControl, true);
        return false;
    }
    if (config_->debug) {
        dal::DebugFile out = files_.openDebugFile();
        if (out) out << timeText("%d.%m.%Y %H:%M:%S") << "\r\n" << loader_->text();
    }
    std::unique_ptr<dal::Bill> bill;
    try {
        bill = loader_->load(replacements_);
    } catch (const FmException& error) {
        // The bill that could not be read stays in the error file; its error goes on either way.
        try {
            files_.writeFmErrorFile(error.what() + loader_->text());
        } catch (const FmException& lost) {
            logLocator->log(lost.code(), lost.what());
        }
        throw;
    }
    bool sumMatches = true;
    if (bill->receipt) {
        sumMatches = toCents(bill->receipt->getAmountDifference()) <= 4 || config_->calcSum;
        if (sumMatches) dal::setBillTotal(*bill, bill->receipt->getAmount());
    }
    {
        std::lock_guard<std::mutex> lock(snapshotMutex_);
        bill_ = std::move(bill);
        billHeld_ = false;
    }
    if (!sumMatches) {
        files_.writeFmErrorFile("Nezhoda SUM v doklade\r\n" + bill_->text);
        setState(-500);
        uiLocator->notify("Nezhoda SUM v doklade");
        finishInputFile(config_->deleteControl, true);
        return false;
    }
    if (config_->billRelease || !bill_->hasCommand()) finishInputFile(config_->deleteControl, true);
    return bill_->hasCommand();
}

void TolmarModel::leaveUnreadInputFile() {
    fileFinished_ = true;
    const std::string path = fileLoader_->path();
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(unreadInputFiles_, [&](const auto& file) { return now - file.second.seen > std::chrono::minutes(1); });
    if (fileLoader_->holdsNoBill() || fileLoader_->missing()) {
        // Only that very file, read whole under its lock, is removed unread.
        if (fileLoader_->holdsNoBill()) fileLoader_->remove(false);
        unreadInputFiles_.erase(path);
        return;
    }
    UnreadInputFile& file = unreadInputFiles_.try_emplace(path, UnreadInputFile{now, now}).first->second;
    file.seen = now;
    if (file.told || now - file.since < std::chrono::minutes(1)) return;
    file.told = true;
    logLocator->log(-999, dal::unreadForAMinuteText(path, true));
}

void TolmarModel::finishInputFile(bool wait, bool raise) {
    if (!fileLoader_) return;
    if (!fileLoader_->isValid()) {
        leaveUnreadInputFile();  // its bill never ran
        return;
    }
    const std::string path = fileLoader_->path();
    if (removeInputFile(wait)) return;
    if (raise) throw FmException(-1104, InputFileRecord::undeletableText(path));
    stopIntakeForUndeletable(path);
}

bool TolmarModel::removeInputFile(bool wait) {
    fileFinished_ = true;
    const std::string path = fileLoader_->path();
    // Removed only when the folder it was read from no longer holds it: a folder away for a moment,
    // or one that refuses the delete, keeps it there.
    if (fileLoader_->remove(wait) || fileLoader_->gone()) {
        undeletable_.forget(path, fileLoader_->identity());
        return true;
    }
    undeletable_.remember(path, fileLoader_->identity(), fileLoader_->folder());
    std::lock_guard<std::mutex> lock(workerMutex_);
    keepIntakeStopped_ = true;
    return false;
}

void TolmarModel::stopIntakeForUndeletable(const std::string& path) {
    logLocator->log(-1104, InputFileRecord::undeletableText(path));
    std::lock_guard<std::mutex> lock(workerMutex_);
    keepIntakeStopped_ = true;
    applyAccepting(false);
}

void TolmarModel::setReportingError(bool on) {
    std::lock_guard<std::mutex> lock(workerMutex_);
    reportingError_ = on;
}
}  // namespace tolmar::pn8100::bll
