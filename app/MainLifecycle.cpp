// The main window's life: first activation, the loader thread, the end of loading, the status
// display, the connection check and the close.

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>

#include <charconv>
#include <cmath>
#include <thread>
#include <utility>
#include <vector>

#include "adapter/QorvConfig.h"
#include "adapter/QorvErrors.h"
#include "app/ActivityIndicator.h"
#include "app/TformMain.h"
#include "app/TformProgress.h"
#include "app/Tray.h"
#include "common/FmException.h"
#include "common/Lang.h"
#include "common/Log.h"
#include "common/Utilities.h"
#include "model/TolmarModel.h"
#include "model/WindowMessages.h"
#include "platform/ClassLibraryException.h"
#include "platform/MainLoop.h"
#include "platform/MessageChannel.h"
#include "ui/config/TformConfig.h"
#include "ui/widgets/Dialogs.h"
#include "ui/widgets/Handler.h"
#include "ui/widgets/MainThread.h"
#include "ui/widgets/QtMainLoop.h"
#include "ui/widgets/QtText.h"
#include "ui/windows/TFormPrehlad.h"
#include "ui/windows/TformInfo.h"
#include "ui/windows/TformLocation.h"
#include "ui/windows/TformMincovka.h"
#include "ui/windows/TformOperations.h"

using tolmar::pn8100::be::FullInfo;
using tolmar::pn8100::bll::TolmarModel;

namespace {

constexpr int16_t kUnknownErrorCode = -999;
constexpr int16_t kAskInfoRepeatCode = -1006;
constexpr int16_t kInfoFileFailed = -1105;
const char* const kModuleUnanswered = "CHDU nie je pripojené/nastavené k QORV PPEKK";

struct VersionPair {
    const char* ppekk;
    const char* chdu;
};

const VersionPair supportedVersionPairs[] = {
    {"115", "2.0"}, {"115", "2.1"}, {"116", "2.0"}, {"116", "2.1"}, {"116", "2.2"}, {"121", "2.3"},
    {"121", "1.3"}, {"122", "2.3"}, {"122", "1.3"}, {"123", "2.4"}, {"124", "2.4"},
};

std::chrono::milliseconds& linkRetryWait()
{
    static std::chrono::milliseconds wait{1000};
    return wait;
}

// An exception of a kind the error report does not know becomes an FmException -999.
std::exception_ptr asLoadError(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception&) {
        return error;
    } catch (const platform::Exception& e) {
        return std::make_exception_ptr(FmException(kUnknownErrorCode, e.message()));
    } catch (...) {
        return std::make_exception_ptr(FmException(kUnknownErrorCode, "UNKNOWN ERROR"));
    }
}

// The start's error that "info.txt" cannot be written, with what the user then does: intake is off
// until the switch-on, which writes the file again.
std::exception_ptr withTheSwitchOn(const FmException& failure)
{
    std::vector<Lang::Text> texts;
    if (failure.texts())
        texts = *failure.texts();
    else
        texts.push_back(Lang::Text{std::string(), failure.what(), {}});
    texts.push_back(Lang::Text{"infoFileAtStart",
                               "Bills wait: once the file can be written, switch intake on with the menu item "
                               "\"Connect Printer\".",
                               {}});
    return std::make_exception_ptr(FmException(failure.code(), std::move(texts)));
}

}  // namespace

void TformMain::setLinkRetryWaitForTests(std::chrono::milliseconds wait)
{
    linkRetryWait() = wait.count() > 0 ? wait : std::chrono::milliseconds(1000);
}

// ----- first activation and the loader -----

bool TformMain::event(QEvent* e)
{
    if (e->type() == QEvent::WindowActivate)
        runHandler([this] { FormActivate(); });
    if (e->type() == QEvent::WindowStateChange && isMinimized() && isVisible())
        runHandler([this] { appEventsMinimize(); });
    const bool handled = QWidget::event(e);
    if (e->type() == QEvent::Show || e->type() == QEvent::Hide || e->type() == QEvent::WindowStateChange)
        paintOnlyWhenSeen();
    return handled;
}

// Nobody sees a window that is hidden, minimised or on the offscreen platform: its controls keep
// changing, but nothing is painted until it is shown again (painting cost about half of each bill).
void TformMain::paintOnlyWhenSeen()
{
    static const bool offscreen = QGuiApplication::platformName() == QStringLiteral("offscreen");
    setUpdatesEnabled(!offscreen && isVisible() && !isMinimized());
}

bool TformMain::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::MouseButtonRelease && (watched == labelLoading || watched == Label21))
        runHandler([this] { linkTolmarClick(); });
    return QWidget::eventFilter(watched, e);
}

void TformMain::FormActivate()
{
    // A loader still reporting its error (the box of a failed start is up) keeps its thread.
    if (model || loading || closed_ || loaderRunning())
        return;
    joinLoader();
    uiLocator.install(this);
    progressLocator.install(windows.progress);
    labelLoading->setText(toQString(Lang::translate("mainConnecting", "Connecting devices")));
    StatusBar1[0]->setText(QStringLiteral("1.3.0"));
    labelTimer->show();
    applyLanguage();
    if (windows.config)
        windows.config->applyLanguage();
    if (windows.progress)
        windows.progress->enableForms = [this](bool on) { enableForms(on); };
    {
        // An error of an earlier loading does not stop this one.
        std::lock_guard<std::mutex> lock(loadErrorMutex);
        loadError = nullptr;
    }
    loading = true;
    loaderEnded_ = false;
    loaderThread_ = std::thread([this, alive = std::weak_ptr<const bool>(alive_)] {
        loadModel();
        loaderEnded_ = true;
        // The main thread joins the loader once it has ended (the destructor joins it otherwise),
        // then carries out a close asked while it ran.
        if (platform::MainLoop* loop = platform::MainLoop::currentOrNull())
            loop->post([this, alive] {
                if (!alive.lock())
                    return;
                joinLoader();
                if (std::exchange(closeRequested_, false))
                    closeProgram();
            });
    });
}

void TformMain::joinLoader()
{
    if (loaderThread_.joinable() && loaderEnded_)
        loaderThread_.join();
}

bool TformMain::loaderRunning() const { return loaderThread_.joinable() && !loaderEnded_; }

void TformMain::storeLoadError(std::exception_ptr e)
{
    std::lock_guard<std::mutex> lock(loadErrorMutex);
    loadError = std::move(e);
}

std::exception_ptr TformMain::storedLoadError()
{
    std::lock_guard<std::mutex> lock(loadErrorMutex);
    return loadError;
}

void TformMain::loadModel()
{
    bool finishing = false;
    const auto finish = [&](bool ok) {
        finishing = true;
        onLoadDone(ok);
    };
    try {
        try {
            auto made = std::make_unique<TolmarModel>([this](const FullInfo& info) { infoCallback(info); });
            std::lock_guard<std::mutex> lock(modelMutex_);
            model = std::move(made);
            if (closeAsked_)
                model->requestClose();
        } catch (const FmException&) {
            storeLoadError(std::current_exception());
            finish(false);
            return;
        }
        if (storedLoadError()) {
            finish(false);
            return;
        }
        if (std::exception_ptr failed = model->init()) {
            storeLoadError(failed);
            finish(false);
            return;
        }
        if (!Qorv::Config::instance().configured) {
            notify("Prosím nakonfigurujte pripojenie na QORVU");
            finish(false);
            return;
        }
        try {
            // A close asked meanwhile ends loading at its next step: each question to a PPEKK
            // that does not answer waits a link time-out.
            if (!checkConnection() || closeAsked_) {
                finish(false);
                return;
            }
            updateLoadCaption("Načítam CHDU info");
            // While a record from before the start is on disk, "info.txt" holds only what its
            // settling decides (the module's last receipt may be another till's).
            if (!model->receiptHeld())
                infoCallback(model->refreshShownInfo(true));
        } catch (const std::exception& e) {
            if (moduleLeftUnanswered(e)) {
                finish(false);
                return;
            }
            // Its box comes once loading has ended; the log keeps it (an "info.txt" that cannot be
            // written, a module that refuses).
            const auto* failure = dynamic_cast<const FmException*>(&e);
            logLocator->log(failure ? failure->code() : kUnknownErrorCode, e.what());
            storeLoadError(failure && failure->code() == kInfoFileFailed ? withTheSwitchOn(*failure)
                                                                         : std::current_exception());
            finish(false);
            return;
        }
        if (closeAsked_) {
            finish(false);
            return;
        }
        try {
            if (model->correctAtStart())
                OpravaDokladu1Click();
        } catch (const std::exception&) {
            storeLoadError(std::current_exception());
        }
        finish(true);
    } catch (const platform::LoopStopped&) {
        loading = false;  // the program is ending
    } catch (...) {
        storeLoadError(asLoadError(std::current_exception()));
        if (!finishing) {
            try {
                onLoadDone(false);
            } catch (...) {
                loading = false;
            }
        }
    }
}

void TformMain::onLoadDone(bool ok)
{
    // From now on errors are shown at once.
    loading = false;
    TolmarModel* held = model.get();
    if (held) {
        handModelToWindows(held);
        TformLocation* location = windows.location;
        held->locationCallback = [location](const EKasa::Location& where) {
            if (location)
                location->showLocation(where);
        };
        held->intakeChanged = [this] { showIntakeInTray(); };
        if (ok)
            checkCertificate();
        held->openSalesDatabase();
        onMainThread([&] {
            held->setWindowMessageHandler([this](const platform::WindowMessage& received) {
                platform::WindowMessage message = received;
                bool handled = false;
                runHandler([&] { appEventsMessage(message, handled); });
            });
            if (std::exception_ptr stored = storedLoadError())
                error(stored);
            // Intake off until the switch below shows the model's outcome: a hold's box opens in it.
            setTrayImage(1);
            trayIcon.setVisible(true);
            panelWelcome->hide();
            panelTop->show();
            panelMain->show();
            panelBottom->show();
            ActivityIndicator1->setAnimate(false);
            editRezim->setText(QStringLiteral("QORV"));
            setEnabled(ok);
            // Only a hold its record carried before this start: one this start made is shown and kept.
            if (ok && endHoldAtStart && held->receiptHeld() && held->keptHoldMet())
                setEnabled(true);
            // No module answered: intake comes back by itself once it does (a record from before
            // the start settled first).
            if (!ok && moduleUnanswered_ && !closeAsked_)
                held->awaitModule();
            appEventsMinimize();
        });
    } else if (std::exception_ptr stored = storedLoadError()) {
        error(stored);
    } else {
        notify(std::string("ZR7700 sa nepodarilo inicializovať(UNKNOWN ERROR)") + " closing ZR7700");
        exitProgram(1);
        return;
    }
    if (const std::optional<std::string> unsaved = TformConfig::takeUnsavedNotice())
        notify(*unsaved);
}

void TformMain::updateLoadCaption(const std::string& text)
{
    onMainThread([&] { labelLoading->setText(toQString(text)); });
}

void TformMain::checkCertificate()
{
    if (model) {
        try {
            const auto validity = model->getCertificateValidity();
            if (validity.state == 2)
                notify("Platnosť certifikátu sa skončila\r\n" + serviceText());
            else if (validity.state == 1)
                notify("Platnosť certifikátu vyprší o " + decimalText(validity.daysLeft) + " dní" + serviceText());
        } catch (const std::exception& e) {
            logLocator->log(kUnknownErrorCode, e.what());
        }
    }
    certificateCheckedAt = now();
}

// ----- window messages and the close -----

void TformMain::appEventsMessage(platform::WindowMessage& message, bool& handled)
{
    handled = false;
    if (message.message == platform::kActivateMessage) {
        // another copy was started: this one comes to the front
        trayIconDblClick();
        handled = true;
        return;
    }
    if (model && !loading)
        model->onWindowMessage(message, handled);
}

void TformMain::markClose()
{
    closeAsked_ = true;
    std::lock_guard<std::mutex> lock(modelMutex_);
    if (model)
        model->requestClose();
}

void TformMain::stopSignalled()
{
    markClose();
    if (platform::MainLoop* loop = platform::MainLoop::currentOrNull())
        loop->post([this, alive = std::weak_ptr<const bool>(alive_)] {
            if (alive.lock())
                closeProgram();
        });
}

void TformMain::closeProgram()
{
    markClose();
    // Nobody is asked any more: a box that is open now answers as without a display.
    dialogsLocator->endBoxes();
    Ukon1Click();
}

void TformMain::closeEvent(QCloseEvent* e)
{
    if (closed_) {
        e->accept();
        return;
    }
    if (!closing_) {
        // The window manager's close goes through the model's message hook, which makes it a
        // minimise once a model exists: the program ends through its own close commands only.
        platform::WindowMessage message{tolmar::pn8100::bll::WM_SYSCOMMAND, tolmar::pn8100::bll::SC_CLOSE, 0};
        bool handled = false;
        appEventsMessage(message, handled);
        if (message.wParam == tolmar::pn8100::bll::SC_MINIMIZE) {
            e->ignore();
            appEventsMinimize();
            return;
        }
    }
    if (!FormCloseQuery()) {
        e->ignore();
        return;
    }
    closed_ = true;
    e->accept();
    if (onClosed)
        onClosed();
}

bool TformMain::FormCloseQuery()
{
    // A close while the model is being made is refused.
    if (loading || loaderRunning())
        return false;
    try {
        // Not once a close was marked: the readiness wait would outlast it with a PPEKK that does
        // not answer.
        if (model && !model->closeRequested())
            model->isReady();
        trayIcon.setVisible(false);
    } catch (...) {
        // the close goes on all the same
    }
    releaseModel();
    return true;
}

void TformMain::releaseModel()
{
    if (!model)
        return;
    // The close is marked (waits and retries that would outlast it end), intake off, then the bill
    // in hand is finished while this thread serves its calls; only then is the model (and its
    // worker) destroyed.
    markClose();
    model->setAccepting(false);
    // The configuration window's save and device worker use the model too; each ends by the close
    // mark or its link time-out.
    if (windows.config)
        windows.config->waitForWorkers();
    // No window starts anything with the model from here on.
    handModelToWindows(nullptr);
    platform::MainLoop* loop = platform::MainLoop::currentOrNull();
    if (loop && loop->isMainThread() && !loop->stopped()) {
        // A close served by this wait (the window's, as this one is its destructor's) may release the
        // model itself meanwhile.
        static_cast<QtMainLoop*>(loop)->waitUntil([this] { return !model || model->workerDone(); });
        if (!model)
            return;
        showPostedIntake();  // the bill's end, before the model goes
    }
    std::unique_ptr<TolmarModel> released;
    {
        std::lock_guard<std::mutex> lock(modelMutex_);
        released = std::move(model);
    }
    released.reset();
}

void TformMain::handModelToWindows(TolmarModel* held)
{
    if (windows.config)
        windows.config->setModel(held);
    if (windows.location)
        windows.location->model = held;
    if (windows.operations)
        windows.operations->setModel(held);
    if (windows.mincovka)
        windows.mincovka->setModel(held);
    if (windows.info) {
        windows.info->setModel(held);
        windows.info->checkCombination = nullptr;
        if (held)
            windows.info->checkCombination = [this] { checkPpekkChduCombination(true); };
    }
    if (windows.prehlad)
        windows.prehlad->model = held;
}

// ----- status display -----

std::string TformMain::amountText(double amount)
{
    // Eight significant digits, two decimals shown; nine or more integer digits keep two decimals.
    const double magnitude = std::fabs(amount);
    int decimals = 2;
    if (magnitude >= 1e6 && magnitude < 1e7)
        decimals = 1;
    else if (magnitude >= 1e7 && magnitude < 1e8)
        decimals = 0;
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, amount, std::chars_format::fixed, decimals);
    std::string out(text, result.ptr);
    if (decimals == 1)
        out += "0";
    else if (decimals == 0)
        out += ".00";
    return out;
}

void TformMain::infoCallback(const FullInfo& info)
{
    const FullInfo copy = info;
    onMainThread([this, &copy] {
        editUid->setText(toQString(copy.receiptId));
        editBl->setText(toQString(copy.monthNumber));
        editDoklNum->setText(toQString(copy.receiptNumber));
        shownInfo_ = copy;
        showAmounts();
        Edit_datum->setText(toQString(copy.dateText));
        Edit_cas->setText(toQString(copy.timeText));
        StatusBar1[1]->setText(copy.connectionState == 1 ? QStringLiteral("Connected") : QStringLiteral("NO PRINTER"));
    });
}

void TformMain::showAmounts()
{
    const auto show = [](QLineEdit* field, double amount) {
        field->setText(toQString(Lang::localAmount(amountText(amount))));
    };
    show(editObrat1, shownInfo_->grossRate1);
    show(editObrat2, shownInfo_->grossRate2);
    show(editOsl, shownInfo_->grossRate3);
    show(editVo, shownInfo_->voAmount);
    show(editFa, shownInfo_->statedAmount);
    show(editDph1, shownInfo_->vatAmount1);
    show(editDph2, shownInfo_->vatAmount2);
}

void TformMain::askInfoRepeat(const FmException& failed)
{
    setTrayImage(1);
    if (!model)
        return;  // nothing to read again
    if (ask(Lang::translate("infoRepeatQ", "Info read has failed,try again?"))) {
        try {
            infoCallback(model->refreshShownInfo(true));
            setEnabledAfterError(true);
        } catch (const FmException& again) {
            if (again.code() == kAskInfoRepeatCode)
                askInfoRepeat(again);
            else
                error(std::current_exception());
        }
    } else {
        model->rejectBill(failed);
        setTrayImage(1);
    }
}

// ----- connection check -----

bool TformMain::isSupportedVersionPair(const std::string& ppekk, const std::string& chdu)
{
    for (const VersionPair& pair : supportedVersionPairs)
        if (ppekk == pair.ppekk && chdu == pair.chdu)
            return true;
    return false;
}

bool TformMain::checkPpekkChduCombination(bool showMessage)
{
    if (!model)
        return false;
    const std::string ppekk = model->getFirmwareLevel();
    const std::string chdu = model->getChduVersion();
    const bool found = isSupportedVersionPair(ppekk, chdu);
    if (showMessage && !found && chdu.size() >= 2) {
        notify("!!! Nepodporovaná kombinácia PPEKK a CHDU !!!\r\n\n- PPEKK: " + ppekk + "\r\n- CHDU: " + chdu +
               "\r\n\nPodporovane verzie\r\n\nPPEKK 115 - CHDU 2.0, 2.1\r\nPPEKK 116 - CHDU 2.0, 2.1, 2.2\r\n"
               "PPEKK 118 - CHDU 2.2\r\nPPEKK 119 - CHDU 2.2\r\nPPEKK 121 - CHDU 2.3, 1.3");
        return false;
    }
    return found;
}

bool TformMain::checkConnection(const std::function<bool()>& keptMeanwhile)
{
    // A close asked meanwhile ends the check before its next question (each may wait a link
    // time-out), as does a press kept for a bill begun while a box of the check was open.
    bool kept = false;
    const auto closing = [&] { return closeAsked_.load() || kept || (keptMeanwhile && (kept = keptMeanwhile())); };
    if (!model || closing())
        return false;
    const char* const noLink = "ZR7700S nemá TCP pripojenia na QORV PPEKK";
    moduleUnanswered_ = false;
    try {
        if (!model->checkQorvState() && !closing()) {
            model->ensureOpen();
            std::this_thread::sleep_for(linkRetryWait());
            if (!closing() && !model->checkQorvState())
                notify(noLink);
        }
    } catch (const Qorv::Error& e) {
        // The PPEKK cannot be reached or started: why goes to the log (its own output is in the
        // PPEKK folder's output file).
        logLocator->log(kUnknownErrorCode, e.what());
        notify(noLink);
    }
    if (closing())
        return false;
    if (!model->isReady() && !closing() && !model->isReady()) {
        notify(kModuleUnanswered);
        moduleUnanswered_ = true;
        return false;
    }
    if (closing())
        return false;
    try {
        if (!checkPpekkChduCombination(true))
            return false;
        if (model->isPrinterReady())
            return true;
    } catch (const std::exception& e) {
        if (!moduleLeftUnanswered(e))
            throw;
        return false;
    }
    notify("Tlačiareň nie je pripravená");
    return false;
}

bool TformMain::moduleLeftUnanswered(const std::exception& e)
{
    // A read after the first checks that the module left unanswered, did not answer whole or answered
    // in no known form: the module did not answer (its read logged the error), and the printer and
    // the pair of versions are not blamed.
    if (!model || !model->moduleLeftUnanswered(e))
        return false;
    notify(kModuleUnanswered);
    moduleUnanswered_ = true;
    return true;
}
