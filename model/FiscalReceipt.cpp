// A fiscal receipt: stored as a pending sale, registered through the adapter's receipt sequence,
// its input file finished as soon as the module has answered the closing (or, the closing
// unanswered, once the module's state tells its outcome), then mailed, refreshed (read until the
// module answers), journalled and copied. A close inside the receipt leaves it to the next start.

#include <atomic>
#include <charconv>
#include <cstdio>
#include <optional>
#include <thread>

#include "adapter/EmailPictures.h"
#include "adapter/InputProcessor.h"
#include "adapter/Wrapper.h"
#include "common/Lang.h"
#include "common/Log.h"
#include "common/UserInterface.h"
#include "db/SaleRecords.h"
#include "ekasa/Receipt.h"
#include "intake/Email.h"
#include "model/DeviceOperation.h"
#include "model/TolmarModel.h"
#include "platform/Files.h"
#include "skarn/skarn.h"

namespace tolmar::pn8100::bll {

namespace {

// Detail code of the PPEKK that means no invalid document is pending.
constexpr int32_t kNothingToCorrect = 46;

// "info.txt" could not be replaced.
constexpr int16_t kInfoFileFailed = -1105;

// Pause between two reads of a registered receipt, and how often a close is looked at meanwhile.
constexpr std::chrono::milliseconds kRegisteredReadPause{1000};
constexpr std::chrono::milliseconds kCloseLook{50};

// The longest the library waits for a closing's answer (six protocol waits over TCP, a serial line's
// read window less): our receipt open at the recorded number after its answer is waited for this long.
constexpr std::chrono::milliseconds kClosingAnswerWindow{18000};
std::atomic<long long> closingAnswerWindowMs{kClosingAnswerWindow.count()};

}  // namespace

void TolmarModel::setClosingAnswerWindowForTests(std::chrono::milliseconds window) {
    closingAnswerWindowMs = window.count() > 0 ? window.count() : kClosingAnswerWindow.count();
}

std::chrono::milliseconds TolmarModel::closingAnswerWindow() {
    return std::chrono::milliseconds(closingAnswerWindowMs.load());
}

int64_t TolmarModel::receiptNumberOf(const std::string& digits) {
    int64_t number = -1;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    return error == std::errc() && end == digits.data() + digits.size() ? number : -1;
}

void TolmarModel::processFiscalReceipt() {
    if (!bill_->receipt) return;
    ReceiptRun run(receiptRunGate_);
    // The bill's failure is logged once, with the code of the status, where the bill ends.
    try {
        registerFiscalReceipt(run);
    } catch (const Qorv::PPEKSpecificError& error) {
        throw FmException(static_cast<int16_t>(error.ppekCode()), error.what());
    } catch (const Qorv::ReceiptCancelledError& error) {
        // Its box in the window's language; the log keeps the same text built in.
        throw FmException(static_cast<int16_t>(error.code()), {error.text()});
    } catch (const Qorv::InvalidResponseError& error) {
        throw FmException(static_cast<int16_t>(error.code()), error.what());
    } catch (const Qorv::Error& error) {
        throw FmException(-999, error.what());
    }
}

void TolmarModel::registerFiscalReceipt(ReceiptRun& run) {
    EKasa::Receipt& receipt = *bill_->receipt;
    if (config_->getTestMode()) {
        const int32_t type = receipt.getType();
        if (type != EKasa::ReceiptType::sale && type != EKasa::ReceiptType::invalidDocument)
            throw FmException(-504, "Tento typ bločku nie je možné tlačiť v TEST móde");
        receipt.setType(EKasa::ReceiptType::invalidDocument);
    }

    // A database that could not be opened is tried again for each receipt: its sale is stored
    // again as soon as the database opens.
    openMissingSalesDatabase();
    // A sale stored by an earlier bill that ended before its record was written never reached
    // the module.
    deleteUnsentSales();
    // A pending sale is made final only with the receipt registered for it, from its record
    // (settleReceiptRecord); one without a record stays pending for the synchronisation. It counts
    // as the previous receipt's when the module's last receipt is the one its failed correction
    // stored in it.
    int32_t previousId = lastSaleId();
    int32_t newId = 0;
    try {
        // A close ends the reads before the receipt; the bill stays for the next start.
        const Qorv::Wrapper::CloseEndsRequests closeEnds(*adapter_);
        if (previousId > 0) {
            const FullInfo last = refreshInfo(true);
            if (readSaleOkp(previousId) != last.okp) previousId = 0;
        }
        // A read that failed quietly for the close (the snapshot's) decides nothing either.
        if (closeRequested()) leaveBillToTheStart(false);
        newId = storeSale();
    } catch (const Qorv::CloseAskedError&) {
        leaveBillToTheStart(false);
    }

    std::exception_ptr failure;
    bool recorded = false;
    int64_t recordedNumber = 0;
    try {
        // The reads the frames need, too: a close ends them (the failure below leaves the bill).
        const Qorv::Wrapper::CloseEndsRequests closeEnds(*adapter_);
        Qorv::InputProcessor processor(adapter_, config_->outWidth);
        std::vector<Qorv::ReceiptFrame> frames = processor.frames(receipt, config_->header, config_->footer);
        ReceiptRun::Steps steps;
        steps.record = [&](int64_t lastNumber) {
            writeReceiptRecord(newId, lastNumber);
            recorded = true;
            recordedNumber = lastNumber;
        };
        steps.beforeClosing = [&] {
            if (!receiptRecord_.markClosingSent(newId)) throw ClosingNotMarked();
        };
        steps.markCancel = [&] { return receiptRecord_.markCancelSent(newId); };
        steps.closing = [this] { return closeRequested(); };
        steps.markRefused = [&] { return receiptRecord_.markClosingRefused(newId); };
        steps.openAtProbe = probedState_.load() >= 2 && !receiptRecord_.current();
        run.send(*adapter_, frames, steps);
    } catch (...) {
        failure = std::current_exception();
    }
    // The module answered the closing as done: a start after a kill never takes it as not registered.
    if (!failure) receiptRecord_.markClosingAnswered(newId);
    // The record goes when this bill is finished, whichever way it ends, unless it is kept for a
    // registered receipt whose sale could not be made final, or for the next start.
    const struct RecordRemoval {
        ReceiptRecord& record;
        bool written;
        const std::atomic<bool>& kept;
        ~RecordRemoval() {
            // The bill's outcome is told as it ends: a record that stays is marked so.
            if (written && !kept.load()) record.remove(true);
        }
    } recordRemoval{receiptRecord_, recorded, recordLeft_};
    // A close asked during the receipt ends its bill as a kill at that moment would: nothing more
    // goes to the module and nothing changes here; the record and the input file settle it at the
    // next start.
    if (failure && closeRequested()) leaveBillToTheStart(recorded);
    const std::string inputPath = fileLoader_ ? fileLoader_->path() : std::string();
    if (failure && recorded) failure = judgeRefusedClosing(run, failure, newId, recordedNumber, inputPath);
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const ClosingNotMarked&) {
            try {
                endUnmarkedClosing(run, recordedNumber, inputPath);
            } catch (...) {
                failure = std::current_exception();
            }
        } catch (...) {
        }
    }
    const bool closingSent = recorded && receiptUnderWay(recordedNumber).closingMayHaveBeenSent();
    // Without its closing the module holds no receipt for it, whatever it answers now: a lost
    // link ends it as cancelled (an open receipt is cancelled at the next opening).
    if (failure && recorded && !closingSent) failure = unansweredAsCancelled(failure);
    std::optional<int64_t> number;  // the module's number of the receipt, once the decision read it
    if (failure && closingSent) {
        try {
            std::rethrow_exception(failure);
        } catch (const Qorv::ClosingUnconfirmedError& error) {
            logLocator->log(static_cast<int16_t>(error.code()), error.what());
            failure = readClosingOutcome(run, error, recordedNumber, inputPath, number);
            // Read as registered: a start after a kill never takes it as not registered.
            if (!failure) receiptRecord_.markClosingAnswered(newId);
        } catch (...) {
            // an answered failure: its road below
        }
    }
    // The outcome is known: the bill must not run again, whatever follows.
    const bool fileInHand = fileLoader_ && !fileFinished_;
    const bool removed = !fileInHand || removeInputFile(config_->deleteControl);
    // A start after a kill never looks for a file removed here, registered or not: a folder it
    // cannot prove the file's own then is no reason to keep the file listed or told.
    if (recorded && fileInHand && removed) receiptRecord_.markFileRemoved(newId);
    try {
        if (failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const Qorv::ReceiptCancelledError&) {
                // The adapter cancelled the receipt: nothing is registered and nothing waits for
                // a correction.
                deleteUnregisteredSale(newId);
                throw;
            } catch (const Qorv::InvalidResponseError& error) {
                try {
                    FullInfo info;
                    correctFailedReceipt(run, error, newId, previousId, recorded, info, recordedNumber, closingSent,
                                         number);
                } catch (const BillLeftToTheStart&) {
                    throw;  // its sale and record stay for the next start
                } catch (const BillHeld&) {
                    throw;  // the outcome is not known: the sale stays
                } catch (...) {
                    if (!closingSent) deleteUnregisteredSale(newId);
                    throw;
                }
            } catch (const BillHeld&) {
                throw;  // the outcome is not known: the sale stays
            } catch (...) {
                // A sale whose closing went out may be registered: it is never deleted here.
                if (!closingSent) deleteUnregisteredSale(newId);
                throw;
            }
        }
        finishRegisteredReceipt(run, receipt, newId, recordedNumber, number);
    } catch (...) {
        if (!removed) stopIntakeForUndeletable(inputPath);
        throw;
    }
    if (removed) return;
    if (!receiptShown_) {
        // A receipt left to the next start is shown by it: no error stands beside another receipt.
        stopIntakeForUndeletable(inputPath);
        return;
    }
    throw FmException(-1104, undeletableInputText(inputPath));
}

std::exception_ptr TolmarModel::readClosingOutcome(ReceiptRun& run, const Qorv::ClosingUnconfirmedError& error,
                                                   int64_t recordedNumber, const std::string& inputPath,
                                                   std::optional<int64_t>& number) {
    run.closingReadFailed = true;  // the error logged names the first failed read
    const OutcomeReading reading = decideReceiptOutcome(run, receiptUnderWay(recordedNumber), true, inputPath);
    if (reading.outcome == ReceiptOutcome::registered) {
        number = reading.moduleLast;
        return nullptr;
    }
    logLocator->log(-999, "The receipt is not registered: the module's last receipt is " +
                              std::to_string(reading.moduleLast) + ", the recorded one before the receipt " +
                              std::to_string(recordedNumber));
    return std::make_exception_ptr(Qorv::ReceiptCancelledError(error.request(), error.code()));
}

std::exception_ptr TolmarModel::judgeRefusedClosing(ReceiptRun& run, std::exception_ptr failure, int32_t saleId,
                                                    int64_t recordedNumber, const std::string& inputPath) {
    try {
        std::rethrow_exception(failure);
    } catch (const Qorv::ClosingRefusedError& error) {
        if (!receiptRecord_.markClosingRefused(saleId)) return failure;
        logLocator->log(static_cast<int16_t>(error.code()),
                        std::string("The fiscal module refused the receipt's closing: it is not registered. ") +
                            error.what());
        // Not sent: a receipt of ours still open is cancelled, never another's.
        decideReceiptOutcome(run, receiptUnderWay(recordedNumber), true, inputPath);
        return std::make_exception_ptr(Qorv::ReceiptCancelledError(error.request(), error.code()));
    } catch (...) {
        return failure;
    }
}

ReceiptInProgress TolmarModel::receiptUnderWay(int64_t recordedNumber) {
    ReceiptInProgress receipt = receiptRecord_.current().value_or(ReceiptInProgress{});
    receipt.lastNumber = recordedNumber;
    receipt.marksClosing = true;
    return receipt;
}

TolmarModel::OutcomeReading TolmarModel::decideReceiptOutcome(ReceiptRun& run, ReceiptInProgress receipt, bool confirm,
                                                              const std::string& inputPath) {
    OutcomeReading reading{ReceiptOutcome::unknown, receipt.lastNumber};
    std::string unreadAnswers;
    const bool read =
        readRegisteredReceipt(run, [&] { reading = readReceiptOutcome(receipt, confirm); }, nullptr, &unreadAnswers);
    if (!read && unreadAnswers.empty()) leaveBillToTheStart(true);
    if (!read || reading.outcome == ReceiptOutcome::unknown) {
        holdForUnknownOutcome(receipt.lastNumber, reading.moduleLast, inputPath, unreadAnswers);
        if (fileLoader_) fileFinished_ = true;  // kept aside: never removed nor run again here
        throw BillHeld();
    }
    return reading;
}

std::exception_ptr TolmarModel::unansweredAsCancelled(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const Qorv::ReceiptCancelledError&) {
    } catch (const Qorv::InvalidResponseError& error) {
        if (adapter_->unanswered(error.code()))
            return std::make_exception_ptr(Qorv::ReceiptCancelledError(error.request(), error.code()));
    } catch (const Qorv::BatError& error) {
        // the PPEKK could not be reached again after the link was lost
        return std::make_exception_ptr(Qorv::ReceiptCancelledError(std::string("openFM: ") + error.what(),
                                                                    SKARN_OPEN_FAILED));
    } catch (...) {
    }
    return failure;
}

void TolmarModel::leaveBillToTheStart(bool recorded) {
    // A bill with nothing that the next start could run it from (sent over TCP, made in a window, or
    // its file removed when read) is told now: not registered, to be sent again.
    if (!recorded && !(fileLoader_ && !fileFinished_))
        throw FmException(-1008, {Lang::Text{"billNotRunAtClose",
                                             "The bill was not run: the program was closing before its first frame "
                                             "reached the fiscal module. It is not registered: send it again once the "
                                             "module answers.",
                                             {}}});
    if (recorded) recordLeft_ = true;
    logLocator->log(-999, recorded ? "A close was asked during the receipt: its record '" + ReceiptRecord::defaultPath() +
                                         (fileLoader_ && !fileFinished_ ? "' and its input file stay" : "' stays") +
                                         " for the next start"
                                   : std::string("A close was asked before the receipt's first frame: the bill "
                                                 "stays for the next start"));
    throw BillLeftToTheStart();
}

void TolmarModel::finishRegisteredReceipt(ReceiptRun& run, const EKasa::Receipt& receipt, int32_t newId, int64_t recordedNumber,
                                          std::optional<int64_t> number) {
    if (!receipt.getEmail().empty()) {
        const EmailPicture picture = listEmailImages();
        if (email_ && email_->isConfigured() && !picture.recipient.empty())
            emailDocument(picture);
        else if (!picture.path.empty())
            moveEmailImageToFail(picture);
    }

    // An "info.txt" that cannot be written fails the bill only once its sale and journal hold the
    // receipt: the snapshot was replaced before the write failed.
    FullInfo fresh;
    std::exception_ptr infoFileFailure;
    // The closing was answered (or the reads found it registered). After a failed read the module's
    // last receipt may be another one (a PPEKK restarted, a receipt of another till), or the receipt
    // may still be open at the recorded number (an answer the line changed, or a module that finishes
    // its closing later): the outcome reader, the closing taken as answered, tells whether it is this
    // one; the receipt is read back only then. Our receipt open past the closing's answer window: the
    // closing goes once more and the reads decide, its open receipt cancelled after its mark.
    std::optional<OutcomeReading> decided;
    const auto readBack = [&] {
        if (run.closingReadFailed) {
            ReceiptInProgress registered = receiptUnderWay(recordedNumber);
            registered.closingAnswered = true;
            const OutcomeReading reading = readReceiptOutcome(registered, true, !run.closingSentAgain);
            if (reading.outcome == ReceiptOutcome::oursOpen) {
                if (std::chrono::steady_clock::now() < run.closingAnsweredAt + closingAnswerWindow())
                    throw Qorv::ReadAgainError("The receipt is still open at the recorded number " +
                                               std::to_string(recordedNumber) + " after its closing's answer");
                logLocator->log(-999, "The receipt is still open at the recorded number " +
                                          std::to_string(recordedNumber) +
                                          " past its closing's answer window: the closing is sent once more and "
                                          "what the module holds decides");
                run.sendClosingAgain(*adapter_);
                throw Qorv::ReadAgainError("The closing was sent again: its outcome is read again");
            }
            if (reading.outcome != ReceiptOutcome::registered) {
                decided = reading;
                return;
            }
            number = reading.moduleLast;
        }
        try {
            fresh = refresh(true, false, recordedNumber, &number);
        } catch (const FmException& error) {
            if (error.code() != kInfoFileFailed) throw;
            infoFileFailure = std::current_exception();
            std::lock_guard<std::mutex> lock(snapshotMutex_);
            fresh = info_;
        }
    };
    // A hold for answers of no known form, or the reads ended by a close. Registered only once the
    // module's number was read moved past the recorded one.
    const auto unread = [&](const std::string& answers) {
        if (answers.empty()) {
            if (number) showReceiptWithoutUid(*number);
            leaveReceiptToTheStart();
            return;
        }
        if (!number) {
            holdForUnknownOutcome(recordedNumber, recordedNumber, fileLoader_ ? fileLoader_->path() : std::string(),
                                  answers);
            if (fileLoader_) fileFinished_ = true;
            throw BillHeld();
        }
        receiptShown_ = true;
        holdForUnreadReceipt(*number, answers, true);
    };
    std::string unreadAnswers;
    if (!readRegisteredReceipt(run, readBack, &number, &unreadAnswers)) return unread(unreadAnswers);
    if (decided) {
        switch (decided->outcome) {
            case ReceiptOutcome::registeredUnread:
                // Registered, but the module's last receipt is another: no data of another receipt is taken.
                receiptShown_ = true;
                holdForUnreadReceipt(recordedNumber + 1, std::to_string(decided->moduleLast));
                return;
            case ReceiptOutcome::notRegistered:
                logLocator->log(-999, "The receipt is not registered although its closing was answered: the module's "
                                      "last receipt is " + std::to_string(decided->moduleLast) +
                                      ", the recorded one before the receipt " + std::to_string(recordedNumber));
                deleteUnregisteredSale(newId);
                throw Qorv::ReceiptCancelledError("paragonEnd() answered, its receipt left open", 0);
            default:
                holdForUnknownOutcome(recordedNumber, decided->moduleLast,
                                      fileLoader_ ? fileLoader_->path() : std::string());
                if (fileLoader_) fileFinished_ = true;
                throw BillHeld();
        }
    }
    if (saleUidHeldByAnother(newId, fresh)) {
        unmarkAnotherSalesReceipt(fresh);
        holdForUnknownOutcome(recordedNumber, receiptNumberOf(fresh.receiptNumber),
                              fileLoader_ ? fileLoader_->path() : std::string());
        if (fileLoader_) fileFinished_ = true;
        throw BillHeld();
    }
    receiptShown_ = true;
    std::string entry;
    // The entry is this receipt's only while the module's last receipt still is (another till may
    // have registered one since).
    std::optional<int64_t> laterReceipt;
    const auto readEntry = [&] {
        entry = getLastParagon();
        const int64_t last = deviceOperation([this] { return adapter_->lastReceiptNumber(); });
        if (last != receiptNumberOf(fresh.receiptNumber)) laterReceipt = last;
    };
    if (config_->saveToJournal && !readRegisteredReceipt(run, readEntry, nullptr, &unreadAnswers))
        return unread(unreadAnswers);
    if (laterReceipt) {
        holdForUnreadReceipt(receiptNumberOf(fresh.receiptNumber), std::to_string(*laterReceipt));
        return;
    }
    // The entry goes before the sale is made final: a stop in between leaves the sale pending, and
    // the settling of its record writes the entry again (a second copy, never none).
    if (config_->saveToJournal) writeJournalEntry(entry, newId);
    if (!updateStoredSale(newId, fresh)) keepRecordOfUnstoredSale(fresh);
    if (infoFileFailure) std::rethrow_exception(infoFileFailure);
    // A close asked meanwhile prints no copy: the receipt is registered and told all the same.
    if (config_->billCopy && !closeRequested()) repeatParagon();
    if (infoCallback_) infoCallback_(fresh);
}

bool TolmarModel::readRegisteredReceipt(ReceiptRun& run, const std::function<void()>& read,
                                        const std::optional<int64_t>* registered, std::string* unreadAnswers) {
    // A close asked meanwhile leaves the reads to the next start, between any two requests.
    const Qorv::Wrapper::CloseEndsRequests closeEnds(*adapter_);
    bool shown = false;
    std::optional<std::pair<std::string, std::string>> lastForm;  // the last answer of no known form
    for (;;) {
        if (closeRequested()) return false;
        try {
            const struct QuietRepeat {
                bool before = quietDeviceErrors;
                explicit QuietRepeat(bool quiet) { quietDeviceErrors = before || quiet; }
                ~QuietRepeat() { quietDeviceErrors = before; }
            } quiet(run.closingReadFailed);
            read();
            return true;
        } catch (const Qorv::Error& error) {
            if (closeRequested()) return false;
            // The read logs its own failure the first time; the log of the link is emptied at each
            // new link, so the error log keeps what came before the repeats.
            if (!run.closingReadFailed) {
                const auto* response = dynamic_cast<const Qorv::InvalidResponseError*>(&error);
                logLocator->log(-999, "The module answered the receipt's closing; the first read after it failed (" +
                                          (response ? response->request() + ", code " + std::to_string(response->code())
                                                    : std::string(error.what())) +
                                          "): it is repeated over a new link each second until it succeeds");
            }
            run.closingReadFailed = true;
            // The same answer of no known form on two fresh links is not read again and again.
            const auto* form = dynamic_cast<const Qorv::AnswerFormError*>(&error);
            if (form && lastForm && lastForm->first == form->variable() && lastForm->second == form->answer()) {
                const std::string answers = form->variable() + " '" + form->answer() + "' twice";
                if (unreadAnswers) *unreadAnswers = answers;
                return false;
            }
            if (form)
                lastForm.emplace(form->variable(), form->answer());
            else
                lastForm.reset();
        }
        // While the reads are repeated the input file is gone: "info.txt" tells the receipt as
        // registered, never the receipt before it.
        if (registered && *registered && !shown) {
            showReceiptWithoutUid(**registered);
            shown = true;
        }
        adapter_->renewLink();
        const auto until = std::chrono::steady_clock::now() + kRegisteredReadPause;
        while (!closeRequested() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(kCloseLook);
        if (closeRequested()) return false;
    }
}

void TolmarModel::leaveReceiptToTheStart() {
    recordLeft_ = true;
    logLocator->log(-999, "The registered receipt is finished by the next start: its record '" +
                              ReceiptRecord::defaultPath() + "' stays");
}

void TolmarModel::holdForUnreadReceipt(int64_t number, const std::string& last, bool unreadAnswers) {
    showReceiptWithoutUid(number);
    holdSnapshot();
    const auto held =
        unreadAnswers
            ? Lang::Text{"holdUnreadAnswers",
                         "The receipt %1 is registered, but its data cannot be read back: the module's answers are in "
                         "no form it gives (%2). Its sale stays as stored. Compare the module's receipts with the "
                         "sale, then switch intake on with the menu item \"Connect Printer\".",
                         {std::to_string(number), last}}
            : Lang::Text{"holdUnreadReceipt",
                         "The receipt %1 is registered, but its data cannot be read back: the module's last receipt "
                         "is now %2. Its sale stays as stored. Compare the module's receipts with the sale, then "
                         "switch intake on with the menu item \"Connect Printer\".",
                         {std::to_string(number), last}};
    const std::string text = Lang::builtIn(held);
    keepRecordHeld(true);
    // Held as a damaged record is, and told here: the user's switch-on ends the hold.
    damagedRecordShown_ = true;
    recordDamaged_ = true;
    logLocator->log(-999, text);
    std::fprintf(stderr, "%s\n", text.c_str());
    uiLocator->error(std::make_exception_ptr(FmException(-999, {held})));
}

void TolmarModel::writeJournalEntry(const std::string& entry, int32_t saleId) {
    dal::OutputFile out = files_.openOutputFile();
    if (out.isOpen()) out << entry;
    // Marked once the entry is written whole (one the disk refused was cut off again).
    if (out.isOpen() && out.close()) receiptRecord_.markJournalled(saleId);
}

void TolmarModel::correctFailedReceipt(ReceiptRun& run, const Qorv::InvalidResponseError& error, int32_t newId, int32_t previousId,
                                       bool recorded, FullInfo& info, int64_t recordedNumber, bool closingSent,
                                       std::optional<int64_t>& number) {
    const std::string inputPath = fileLoader_ ? fileLoader_->path() : std::string();
    // What the module holds decides; registered keeps the number read.
    const auto registered = [&] {
        const OutcomeReading reading = decideReceiptOutcome(run, receiptUnderWay(recordedNumber), true, inputPath);
        if (reading.outcome != ReceiptOutcome::registered) return false;
        number = reading.moduleLast;
        receiptRecord_.markClosingAnswered(newId);
        return true;
    };
    if (adapter_->unanswered(error.code())) {
        // No refusal: an answer not read whole. No correction; what the module holds decides.
        logLocator->log(static_cast<int16_t>(error.code()),
                        std::string("The fiscal module's answer was not read whole; what it holds decides: ") +
                            error.what());
        // Its closing not sent: nothing of it is registered (an open receipt is cancelled at the next
        // opening or start).
        if (!recorded || !closingSent) throw Qorv::InvalidResponseError(error);
        if (registered()) return;
        deleteUnregisteredSale(newId);
        throw Qorv::ReceiptCancelledError(error.request(), error.code());
    }
    // Told before the correction runs: a close during it ends the bill without its error. The refusal
    // may be of the cancel that followed a refused item, not of the receipt.
    const bool cancelRefused = error.request().starts_with("destroyParagon(");
    logLocator->log(static_cast<int16_t>(error.code()),
                    std::string(cancelRefused ? "The fiscal module refused the receipt's cancel"
                                              : "The fiscal module refused the receipt") +
                        "; its document correction follows: " + error.what());
    // Inside the record nothing is cancelled unmarked: the correction is sent once, and a receipt
    // still open is the reads' to cancel.
    const auto correct = [&] {
        if (!adapter_->isOpen()) adapter_->openFM();
        try {
            adapter_->correctReceiptUnderWay();
        } catch (const Qorv::InvalidResponseError& refusal) {
            logDeviceError(static_cast<int16_t>(refusal.code()), refusal.what());
            throw;
        }
    };
    try {
        correct();
        if (closeRequested()) leaveBillToTheStart(recorded);
        if (previousId > 0) correct();
    } catch (const Qorv::InvalidResponseError& refusal) {
        if (closeRequested()) leaveBillToTheStart(recorded);
        const bool answered = !adapter_->unanswered(refusal.code());
        // Once the closing may have gone, the module's reads decide on every branch: a receipt whose
        // closing went out is deleted only when the module holds none for it.
        const bool readsDecide = closingSent && recorded;
        if (refusal.code() == SKARN_INVALID_STATE) {
            // Refused for the receipt's state: what the module holds decides.
            if (recorded && registered()) return;
            deleteUnregisteredSale(newId);
        } else if (answered && (ppekDetailCode() == kNothingToCorrect || previousId != 0)) {
            if (readsDecide && registered()) return;
            deleteUnregisteredSale(newId);
        } else if (readsDecide) {
            // Refused with another byte (the module may have registered the receipt and failed to print
            // it), or not read whole.
            if (registered()) return;
            deleteUnregisteredSale(newId);
        } else if (answered) {
            info = refreshInfo(true);
            info.stateCode = static_cast<int16_t>(error.code());
            if (error.code() != 1) info.receiptId.clear();
            updateStoredSale(newId, info);
        }
        throw Qorv::InvalidResponseError(error);
    }
    // Corrected: registered only when the module holds the receipt; one still open is cancelled.
    if (!recorded || !registered()) {
        deleteUnregisteredSale(newId);
        throw Qorv::InvalidResponseError(error);
    }
}

void TolmarModel::emailDocument(const EmailPicture& picture) {
    dal::EmailMessage message;
    message.recipients = picture.recipient;
    message.subject = "Fiskalny doklad: " + picture.documentNumber;
    message.attachments.push_back(picture.path);
    try {
        email_->send(message);
        moveEmailImageToOk(picture);
    } catch (const std::exception& error) {
        moveEmailImageToFail(picture);
        logLocator->log(-1005, error.what());
        uiLocator->asyncNotify("email sa nepodarilo odoslat");
    }
}

}  // namespace tolmar::pn8100::bll
