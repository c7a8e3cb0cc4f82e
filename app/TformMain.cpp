#include "app/TformMain.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QVBoxLayout>

#include <charconv>
#include <cstdlib>

#include "adapter/QorvConfig.h"
#include "adapter/QorvErrors.h"
#include "app/ActivityIndicator.h"
#include "app/Dialogs.h"
#include "app/ErrorUi.h"
#include "app/MainThread.h"
#include "app/QtText.h"
#include "app/Tray.h"
#include "common/FmException.h"
#include "common/Lang.h"
#include "platform/LocalAddress.h"
#include "platform/MainLoop.h"

namespace {

std::function<void(int)>& exitFunction()
{
    static std::function<void(int)> exit = [](int code) { std::exit(code); };
    return exit;
}

std::function<std::chrono::system_clock::time_point()>& clockFunction()
{
    static std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
    return now;
}

constexpr int16_t kAskInfoRepeatCode = -1006;
constexpr int16_t kListenerErrorCode = -1103;
constexpr int16_t kCryptoErrorCode = -1102;
constexpr auto kClockPeriod = std::chrono::milliseconds(50);

std::string decimal(long long value)
{
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// The language service keeps its observers to the end; this one forgets a window that is gone.
class LanguageObserver : public Lang::Observer {
public:
    explicit LanguageObserver(TformMain* form) : form_(form) {}
    void update() override {
        if (form_)
            form_->applyLanguage();
    }

private:
    QPointer<TformMain> form_;
};

}  // namespace

// One run of the elapsed-time clock, with a stop flag of its own.
struct TformMain::ClockRun {
    std::atomic<bool> stop{false};
    std::atomic<bool> finished{false};
    std::thread thread;
};

TformMain::TformMain(Tray& tray, QWidget* parent)
    : QWidget(parent), certificateCheckedAt(clockFunction()()), trayIcon(tray)
{
    setObjectName(QStringLiteral("formMain"));
    setWindowTitle(QStringLiteral("ZR7700S"));
    setFixedSize(480, 360);

    panelWelcome = new QWidget(this);
    panelWelcome->setObjectName(QStringLiteral("panelWelcome"));
    labelLoading = new QLabel(panelWelcome);
    labelLoading->setObjectName(QStringLiteral("labelLoading"));
    ActivityIndicator1 = new ActivityIndicator(panelWelcome, 48, Qt::darkGray);
    ActivityIndicator1->setObjectName(QStringLiteral("ActivityIndicator1"));
    auto* welcome = new QVBoxLayout(panelWelcome);
    welcome->addWidget(ActivityIndicator1, 0, Qt::AlignHCenter);
    welcome->addWidget(labelLoading, 0, Qt::AlignHCenter);

    panelTop = new QWidget(this);
    panelTop->setObjectName(QStringLiteral("panelTop"));
    Label1 = new QLabel(toQString("Režim"), panelTop);
    Label1->setObjectName(QStringLiteral("Label1"));
    editRezim = new QLineEdit(panelTop);
    editRezim->setObjectName(QStringLiteral("editRezim"));
    editRezim->setReadOnly(true);
    auto* top = new QHBoxLayout(panelTop);
    top->addWidget(Label1);
    top->addWidget(editRezim);

    panelBottom = new QWidget(this);
    panelBottom->setObjectName(QStringLiteral("panelBottom"));
    labelProcess = new QLabel(panelBottom);
    labelProcess->setObjectName(QStringLiteral("labelProcess"));
    indicatorProcess = new ActivityIndicator(panelBottom, 24, Qt::white);
    indicatorProcess->setObjectName(QStringLiteral("indicatorProcess"));
    indicatorProcess->hide();
    labelTimer = new QLabel(QStringLiteral("00:00"), panelBottom);
    labelTimer->setObjectName(QStringLiteral("labelTimer"));
    labelTimer->hide();
    auto* bottom = new QVBoxLayout(panelBottom);
    bottom->addWidget(labelProcess, 0, Qt::AlignHCenter);
    bottom->addWidget(indicatorProcess, 0, Qt::AlignHCenter);
    bottom->addWidget(labelTimer, 0, Qt::AlignHCenter);
    panelTop->hide();
    panelBottom->hide();

    labelListener = new QLabel(this);
    labelListener->setObjectName(QStringLiteral("labelListener"));
    labelListener->setText(toQString("TCP Server: " + platform::localIPv4Address()));
    StatusBar1 = new QLabel(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(panelWelcome);
    layout->addWidget(panelTop);
    layout->addWidget(panelBottom);
    layout->addStretch();
    layout->addWidget(labelListener);
    layout->addWidget(StatusBar1);

    popupMenuTray = new QMenu(this);
    popupMenuTray->setObjectName(QStringLiteral("popupMenuTray"));
    menuItem("Servisnpodpora1", "Servisná podpora", popupMenuTray);
    QMenu* cash = popupMenuTray->addMenu(toQString("Hotovostné operácie"));
    cash->menuAction()->setObjectName(QStringLiteral("Hotovostnopercie1"));
    menuItem("Vklad1", "Vklad", cash);
    menuItem("Vber1", "Výber", cash);
    menuItem("hradafaktry1", "Úhrada faktúry", cash);
    menuItem("Stornofaktry1", "Storno faktúry", cash);
    menuItem("Kpiaposledndoklad1", "Kópia posledného dokladu", popupMenuTray);
    menuItem("Info1", "Info", popupMenuTray);
    menuItem("Otvoreniezsuvky1", "Otvorenie zásuvky", popupMenuTray);
    menuItem("Konfigurcia1", "Konfigurácia", popupMenuTray);
    menuItem("PripojenieLX52001", "Pripojenie LX5200", popupMenuTray);
    menuItem("Mincovka1", "Mincovka", popupMenuTray);
    menuItem("Poloha1", "Poloha", popupMenuTray);
    menuItem("mitemSendOff", "Odoslať offline doklady", popupMenuTray);
    menuItem("Overeniedokladu1", "Overenie dokladu", popupMenuTray);
    menuItem("mitemPrintOff", "Tlač offline dokladov", popupMenuTray);
    QMenu* programs = popupMenuTray->addMenu(QStringLiteral("Extern PRG"));
    programs->menuAction()->setObjectName(QStringLiteral("menuItemExternPrg"));
    menuItem("PRG1", "PRG0", programs);
    menuItem("PRG21", "PRG1", programs);
    menuItem("PRG31", "PRG2", programs);
    trayIcon.setMenu(popupMenuTray);

    ErrorUi::setOwner(this);
    Lang::addObserver(std::make_shared<LanguageObserver>(this));
}

TformMain::~TformMain()
{
    if (ErrorUi::owner() == this)
        ErrorUi::setOwner(nullptr);
    stopTimerThread();
    joinEndedClocks(true);
}

QAction* TformMain::menuItem(const char* name, const char* caption, QMenu* menu)
{
    QAction* action = menu->addAction(toQString(caption));
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

void TformMain::setExitForTests(std::function<void(int)> exit)
{
    exitFunction() = exit ? std::move(exit) : [](int code) { std::exit(code); };
}

void TformMain::setClockForTests(std::function<std::chrono::system_clock::time_point()> now)
{
    clockFunction() = now ? std::move(now) : [] { return std::chrono::system_clock::now(); };
}

std::string TformMain::clockText(std::chrono::nanoseconds elapsed)
{
    const long long nanoseconds = elapsed.count();
    return decimal(nanoseconds / 1000000000) + ":" + decimal((nanoseconds / 1000000) % 1000);
}

bool TformMain::certificateCheckDue(std::chrono::system_clock::time_point from, std::chrono::system_clock::time_point now)
{
    return std::chrono::duration_cast<std::chrono::hours>(now - from).count() >= 25;
}

void TformMain::setTrayImage(int index)
{
    trayImage_ = index;
    trayIcon.setImage(index);
}

// ----- notices and questions -----

void TformMain::asyncNotify(const std::string& text)
{
    onMainThread([&] { trayIcon.showBalloon(Lang::translate("trayNotify", "ZR7700 Notification"), text); });
}

void TformMain::notify(const std::string& text)
{
    onMainThread([&] { dialogsLocator->messageBox(text, "ZR7700S", BoxFlags::Notice); });
}

bool TformMain::ask(const std::string& text)
{
    bool answer = false;
    onMainThread([&] { answer = dialogsLocator->messageBox(text, "ZR7700", BoxFlags::Question) == BoxAnswer::Yes; });
    return answer;
}

// ----- errors -----

void TformMain::error(std::exception_ptr error)
{
    stopTimerThread();
    if (loading) {
        std::lock_guard<std::mutex> lock(loadErrorMutex);
        loadError = error;
        return;
    }
    if (!error)
        return;
    try {
        std::rethrow_exception(error);
    } catch (const Qorv::BatError&) {
        notifyBatMissing();
        setEnabled(false);
    } catch (const FmException& e) {
        const FmException copy = e;
        onMainThread([&] { reportFmException(copy); });
    } catch (...) {
        // Any other kind, standard or not, is shown in the error box.
        ErrorUi::showError(std::current_exception());
        setEnabled(true);
    }
}

void TformMain::reportFmException(const FmException& copy)
{
    if (copy.isFatal()) {
        if (copy.code() != kListenerErrorCode)
            dialogsLocator->messageBox(copy.what(), "ZR7700 Error", BoxFlags::Error);
        // A crypto library that cannot be loaded is a failure; another copy running and a
        // listener error end the program as before.
        exitFunction()(copy.code() == kCryptoErrorCode ? 1 : 0);
        return;
    }
    if (copy.code() == kAskInfoRepeatCode) {
        setTrayImage(1);  // the retry question needs the model; without one nothing is asked
    } else {
        ErrorUi::showError(std::make_exception_ptr(copy));
    }
    setEnabled(!copy.isCritical());
}

void TformMain::notifyBatMissing()
{
    const Qorv::Config& config = Qorv::Config::instance();
    const std::string local = Lang::translate("noBatFound", "PPEKK bat not found on local machine");
    const std::string remote = Lang::translate("runBatOnRemote", "Please run EKasaPPEKK.bat on remote machine");
    notify(config.localhost ? local : remote);
}

// ----- busy marking -----

bool TformMain::start()
{
    startTimerThread();
    enableForms(false);
    onMainThread([&] {
        labelProcess->setText(toQString(Lang::translate("receiptProcessing", "Receipt is being proccessed")));
        indicatorProcess->show();
        indicatorProcess->setAnimate(true);
    });
    onMainThread([&] { setTrayImage(2); });
    return true;
}

void TformMain::end()
{
    stopTimerThread();
    onMainThread([&] {
        if (trayImage_ != 1)
            setTrayImage(0);
    });
    enableForms(true);
    onMainThread([&] {
        labelProcess->clear();
        indicatorProcess->setAnimate(false);
        indicatorProcess->hide();
        if (locationSaveButton)
            locationSaveButton->setEnabled(true);
        if (certificateCheckDue(certificateCheckedAt, clockFunction()())) {
            if (checkCertificate)
                checkCertificate();
            certificateCheckedAt = clockFunction()();
        }
    });
}

void TformMain::animate(const QString& text)
{
    onMainThread([&] {
        labelProcess->setText(text);
        indicatorProcess->show();
        indicatorProcess->setAnimate(true);
    });
}

void TformMain::stopAnimation()
{
    onMainThread([&] {
        labelProcess->clear();
        indicatorProcess->hide();
        indicatorProcess->setAnimate(false);
    });
}

void TformMain::setEnabled(bool enabled)
{
    onMainThread([&] {
        setTrayImage(enabled ? 0 : 1);
    });
    if (acceptBills)
        acceptBills(enabled);
}

void TformMain::enableForms(bool enabled)
{
    onMainThread([&] {
        QWidget::setEnabled(enabled);
        for (QWidget* form : otherForms)
            form->setEnabled(enabled);
        for (QAction* item : popupMenuTray->actions())
            item->setEnabled(enabled);
    });
}

void TformMain::appEventsMinimize()
{
    hide();
    setWindowState(windowState() | Qt::WindowMinimized);
    trayIcon.showBalloon("ZR 7700", Lang::translate("appRunsInTray", "App runs in background"));
}

void TformMain::applyLanguage()
{
    struct Caption {
        const char* name;
        const char* key;
        const char* text;
    };
    static const Caption items[] = {
        {"Servisnpodpora1", "traySupport", "Support"},
        {"Hotovostnopercie1", "trayCashOps", "Cash Operations"},
        {"Kpiaposledndoklad1", "trayLastCopy", "Copy Last Receipt"},
        {"Info1", "trayInfo", "Info"},
        {"Otvoreniezsuvky1", "trayDrawer", "Open Drawer"},
        {"Konfigurcia1", "trayConfig", "Configuration"},
        {"PripojenieLX52001", "trayConnect", "Connect Printer"},
        {"Vklad1", "trayDepo", "Deposit"},
        {"Vber1", "trayWithdraw", "Withdraw"},
        {"hradafaktry1", "trayInvoice", "Invoice Payment"},
        {"Stornofaktry1", "trayInvoiceStorno", "Invoice Storno"},
        {"Mincovka1", "trayMincovka", "Mincovka"},
        {"Poloha1", "trayLoc", "Location"},
        {"mitemSendOff", "traySend", "Send Offline Receipts"},
        {"Overeniedokladu1", "trayVerify", "Verify Receipt"},
        {"mitemPrintOff", "trayPrint", "Print Offline Receipts"},
        {"menuItemExternPrg", "externPrg", "Extern PRG"},
    };
    for (const Caption& caption : items) {
        if (auto* action = popupMenuTray->findChild<QAction*>(QString::fromLatin1(caption.name)))
            action->setText(toQString(Lang::translate(caption.key, caption.text)));
    }
    Label1->setText(toQString(Lang::translate("mainConType", "Conn:")));
    static const char* const programs[] = {"PRG1", "PRG21", "PRG31"};
    for (int tag = 0; tag < 3; ++tag) {
        if (auto* action = popupMenuTray->findChild<QAction*>(QString::fromLatin1(programs[tag])))
            action->setText(toQString(Lang::translate("externPrg" + decimal(tag), "PRG" + decimal(tag))));
    }
}

// ----- elapsed-time clock -----

void TformMain::startTimerThread()
{
    stopTimerThread();
    joinEndedClocks(false);
    auto run = std::make_shared<ClockRun>();
    run->thread = std::thread([this, run] {
        const auto t0 = std::chrono::steady_clock::now();
        platform::MainLoop* loop = platform::MainLoop::currentOrNull();
        while (!run->stop) {
            const std::string text = clockText(std::chrono::steady_clock::now() - t0);
            try {
                // Gives up once this run is stopped: a released clock never writes after it.
                if (loop)
                    loop->sync([&] { labelTimer->setText(toQString(text)); }, [&] { return run->stop.load(); });
            } catch (const platform::LoopStopped&) {
                break;
            }
            std::this_thread::sleep_for(kClockPeriod);
        }
        run->finished = true;
    });
    std::lock_guard<std::mutex> lock(clockMutex_);
    clock_ = run;
    clocks_.push_back(run);
}

void TformMain::stopTimerThread()
{
    std::lock_guard<std::mutex> lock(clockMutex_);
    if (clock_) {
        clock_->stop = true;
        clock_.reset();
    }
}

// Joins the clock threads that have ended (all of them when `all`; the main thread then serves
// calls while it waits).
void TformMain::joinEndedClocks(bool all)
{
    std::vector<std::shared_ptr<ClockRun>> runs;
    {
        std::lock_guard<std::mutex> lock(clockMutex_);
        for (auto it = clocks_.begin(); it != clocks_.end();) {
            if (all || (*it)->finished) {
                runs.push_back(*it);
                it = clocks_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto& run : runs) {
        run->stop = true;
        if (platform::MainLoop* loop = platform::MainLoop::currentOrNull()) {
            if (loop->isMainThread()) {
                loop->wakeSyncWaiters();
                while (!run->finished)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        if (run->thread.joinable())
            run->thread.join();
    }
}
