#include "app/TformMain.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QMenu>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include <charconv>
#include <initializer_list>
#include <cstdlib>

#include "adapter/QorvConfig.h"
#include "adapter/QorvErrors.h"
#include "app/ActivityIndicator.h"
#include "app/FormSwitch.h"
#include "app/Tray.h"
#include "common/FmException.h"
#include "common/Lang.h"
#include "common/Log.h"
#include "model/TolmarModel.h"
#include "platform/LocalAddress.h"
#include "platform/MainLoop.h"
#include "ui/widgets/Dialogs.h"
#include "ui/widgets/ErrorUi.h"
#include "ui/widgets/Handler.h"
#include "ui/widgets/MainThread.h"
#include "ui/widgets/MenuButton.h"
#include "ui/widgets/QtText.h"
#include "ui/widgets/Styles.h"
#include "ui/widgets/TextFit.h"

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
constexpr int16_t kUnknownErrorCode = -999;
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
    : QWidget(parent), certificateCheckedAt(clockFunction()()), trayIcon(tray), formSwitch_(new FormSwitch(this))
{
    setObjectName(QStringLiteral("formMain"));
    setWindowTitle(QStringLiteral("ZR7700S"));
    setFixedSize(230, 410);

    panelWelcome = new QWidget(this);
    panelWelcome->setObjectName(QStringLiteral("panelWelcome"));
    labelWelcome = new QLabel(toQString("ZR 7700S \nVITAJTE"), panelWelcome);
    labelWelcome->setObjectName(QStringLiteral("labelWelcome"));
    labelWelcome->setAlignment(Qt::AlignCenter);
    labelLoading = new QLabel(toQString("Pripájajú sa zariadenia"), panelWelcome);
    labelLoading->setObjectName(QStringLiteral("labelLoading"));
    ActivityIndicator1 = new ActivityIndicator(panelWelcome, 48, Qt::darkGray);
    ActivityIndicator1->setObjectName(QStringLiteral("ActivityIndicator1"));
    ActivityIndicator1->setAnimate(true);
    Label21 = new QLabel(toQString(kMakerAddress), panelWelcome);
    Label21->setObjectName(QStringLiteral("Label21"));
    Label21->setCursor(Qt::PointingHandCursor);
    Label21->setStyleSheet(QStringLiteral("color: teal; text-decoration: underline;"));
    labelLoading->installEventFilter(this);
    Label21->installEventFilter(this);
    auto* welcome = new QVBoxLayout(panelWelcome);
    welcome->addWidget(labelWelcome, 0, Qt::AlignHCenter);
    welcome->addWidget(ActivityIndicator1, 0, Qt::AlignHCenter);
    welcome->addWidget(labelLoading, 0, Qt::AlignHCenter);
    welcome->addWidget(Label21, 0, Qt::AlignHCenter);

    panelTop = new QWidget(this);
    panelTop->setObjectName(QStringLiteral("panelTop"));
    auto* minimize = new QPushButton(toQString("Minimalizuj"), panelTop);
    minimize->setObjectName(QStringLiteral("BitBtnMinimize"));
    BitBtnMinimize = minimize;
    connect(minimize, &QPushButton::clicked, this, handler([this] { appEventsMinimize(); }));
    btnMenu = new MenuButton(panelTop);
    btnMenu->setObjectName(QStringLiteral("btnMenu"));
    btnMenu->setText(QStringLiteral("Menu"));
    auto* top = new QHBoxLayout(panelTop);
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(minimize);
    top->addWidget(btnMenu);

    // The info panel shows values and takes no input.
    panelMain = new QWidget(this);
    panelMain->setObjectName(QStringLiteral("panelMain"));
    Label1 = new QLabel(toQString("Režim"), panelMain);
    Label1->setObjectName(QStringLiteral("Label1"));
    editRezim = field("editRezim", panelMain);
    labelRec = new QLabel(toQString("Doklad"), panelMain);
    labelRec->setObjectName(QStringLiteral("labelRec"));
    editBl = field("editBl", panelMain);
    labelRecId = new QLabel(toQString("ID dokladu"), panelMain);
    labelRecId->setObjectName(QStringLiteral("labelRecId"));
    editDoklNum = field("editDoklNum", panelMain);
    labelDate = new QLabel(toQString("Dátum"), panelMain);
    labelDate->setObjectName(QStringLiteral("labelDate"));
    Edit_datum = field("Edit_datum", panelMain);
    Edit_cas = field("Edit_cas", panelMain);
    Edit_cas->setAlignment(Qt::AlignRight);
    editObrat1 = field("editObrat1", panelMain);
    editDph1 = field("editDph1", panelMain);
    editDph1->setAlignment(Qt::AlignRight);
    editObrat2 = field("editObrat2", panelMain);
    editDph2 = field("editDph2", panelMain);
    editDph2->setAlignment(Qt::AlignRight);
    editOsl = field("editOsl", panelMain);
    editVo = field("editVo", panelMain);
    editFa = field("editFa", panelMain);
    editUid = field("editUid", panelMain);
    editUid->setAlignment(Qt::AlignCenter);
    // The date, the time and the VAT amounts whole; a long UID in a smaller font.
    TextFit::fitWidth(Edit_datum, QStringLiteral("00.00.0000"));
    TextFit::fitWidth(Edit_cas, QStringLiteral("00:00"));
    TextFit::fitWidth(editDph1, QStringLiteral("9999.99"));
    TextFit::fitWidth(editDph2, QStringLiteral("9999.99"));
    TextFit::shrinkToFit(editUid);
    auto* grid = new QGridLayout(panelMain);
    grid->setContentsMargins(2, 2, 2, 2);
    grid->setHorizontalSpacing(3);
    grid->setVerticalSpacing(2);
    const auto fixedLabel = [&](const char* name, const char* text) {
        auto* label = new QLabel(toQString(text), panelMain);
        label->setObjectName(QString::fromLatin1(name));
        return label;
    };
    int row = 0;
    grid->addWidget(Label1, row, 0);
    grid->addWidget(editRezim, row++, 1, 1, 2);
    grid->addWidget(labelRec, row, 0);
    grid->addWidget(editBl, row++, 1, 1, 2);
    grid->addWidget(labelRecId, row, 0);
    grid->addWidget(editDoklNum, row++, 1, 1, 2);
    grid->addWidget(labelDate, row, 0);
    grid->addWidget(Edit_datum, row, 1);
    grid->addWidget(Edit_cas, row++, 2);
    grid->addWidget(fixedLabel("Label14", "20%"), row, 0);
    grid->addWidget(editObrat1, row, 1);
    grid->addWidget(editDph1, row++, 2);
    grid->addWidget(fixedLabel("Label15", "10%"), row, 0);
    grid->addWidget(editObrat2, row, 1);
    grid->addWidget(editDph2, row++, 2);
    grid->addWidget(fixedLabel("Label16", "0%"), row, 0);
    grid->addWidget(editOsl, row++, 1, 1, 2);
    grid->addWidget(fixedLabel("Label17", "VO"), row, 0);
    grid->addWidget(editVo, row++, 1, 1, 2);
    grid->addWidget(fixedLabel("Label18", "FA"), row, 0);
    grid->addWidget(editFa, row++, 1, 1, 2);
    grid->addWidget(fixedLabel("Label2", "UID"), row++, 0);
    grid->addWidget(editUid, row++, 0, 1, 3);
    panelMain->setEnabled(false);
    // Its captions readable beside the figures.
    for (QLabel* caption : panelMain->findChildren<QLabel*>())
        Styles::keepNormalColours(caption);
    panelMain->hide();

    panelBottom = new QWidget(this);
    panelBottom->setObjectName(QStringLiteral("panelBottom"));
    labelProcess = new QLabel(panelBottom);
    labelProcess->setObjectName(QStringLiteral("labelProcess"));
    indicatorProcess = new ActivityIndicator(panelBottom, 24);
    indicatorProcess->setObjectName(QStringLiteral("indicatorProcess"));
    indicatorProcess->hide();
    // Its room stays when it is hidden: the window keeps one size with a bill and without.
    QSizePolicy indicatorPolicy = indicatorProcess->sizePolicy();
    indicatorPolicy.setRetainSizeWhenHidden(true);
    indicatorProcess->setSizePolicy(indicatorPolicy);
    labelTimer = new QLabel(QStringLiteral("00:00"), panelBottom);
    labelTimer->setObjectName(QStringLiteral("labelTimer"));
    labelTimer->hide();
    // The bill's caption, spinner and clock are shown while a bill disables the window.
    for (QWidget* shown : std::initializer_list<QWidget*>{labelProcess, indicatorProcess, labelTimer})
        Styles::keepNormalColours(shown);
    auto* close = new QPushButton(toQString("Ukonči aplikáciu ZR8800"), panelBottom);
    close->setObjectName(QStringLiteral("BitBtnClose"));
    BitBtnClose = close;
    connect(close, &QPushButton::clicked, this, handler([this] { BitBtnCloseClick(); }));
    auto* bottom = new QVBoxLayout(panelBottom);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(2);
    bottom->addWidget(labelProcess, 0, Qt::AlignHCenter);
    bottom->addWidget(indicatorProcess, 0, Qt::AlignHCenter);
    bottom->addWidget(labelTimer, 0, Qt::AlignHCenter);
    bottom->addWidget(close);
    panelTop->hide();
    panelBottom->hide();

    labelListener = new QLabel(this);
    labelListener->setObjectName(QStringLiteral("labelListener"));
    labelListener->setText(toQString("TCP Server: " + platform::localIPv4Address()));
    auto* statusBar = new QWidget(this);
    statusBar->setObjectName(QStringLiteral("StatusBar1"));
    auto* status = new QHBoxLayout(statusBar);
    status->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < 3; ++i) {
        StatusBar1[i] = new QLabel(statusBar);
        StatusBar1[i]->setObjectName(QStringLiteral("StatusBar1Panel") + QString::number(i));
        status->addWidget(StatusBar1[i], 1);
    }
    StatusBar1[1]->setAlignment(Qt::AlignCenter);
    StatusBar1[1]->setText(QStringLiteral("Connect"));

    // Tight enough for the working look at the desktop's default font within 230 x 410.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(2);
    layout->addWidget(panelWelcome);
    layout->addWidget(panelTop);
    layout->addWidget(panelMain);
    layout->addWidget(panelBottom);
    layout->addStretch();
    layout->addWidget(labelListener);
    layout->addWidget(statusBar);

    buildMenu();
    trayIcon.setMenu(popupMenuTray);
    btnMenu->setMenu(popupMenuTray);
    // Like the tray icon, the window offers the menu once loading has ended.
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (!panelTop->isHidden())
            popupMenuTray->popup(mapToGlobal(at));
    });
    trayIcon.setOnClick([this](TrayClick click) {
        if (trayClickAction(click) == TrayAction::ShowWindow)
            runHandler([this] { trayIconDblClick(); });
    });

    ErrorUi::setOwner(this);
    Lang::addObserver(std::make_shared<LanguageObserver>(this));
    // Larger where a larger desktop font needs it.
    TextFit::fixedSizeThatFits(this, size());
}

QLineEdit* TformMain::field(const char* name, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setReadOnly(true);
    // The panel stays disabled; its figures are drawn as if it were not.
    Styles::keepNormalColours(edit);
    return edit;
}

TformMain::~TformMain()
{
    if (ErrorUi::owner() == this)
        ErrorUi::setOwner(nullptr);
    if (&uiLocator.get() == static_cast<UserInterface*>(this))
        uiLocator.install(nullptr);
    stopTimerThread();
    joinEndedClocks(true);
    // A loader still at work ends at its next call of the main thread once the loop has stopped,
    // or at its next step now that the close is marked.
    markClose();
    if (loaderThread_.joinable())
        loaderThread_.join();
    releaseModel();
}

QAction* TformMain::menuItem(const char* name, const char* caption, QMenu* menu)
{
    QAction* action = menu->addAction(toQString(caption));
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

void TformMain::exitProgram(int code) { exitFunction()(code); }

std::chrono::system_clock::time_point TformMain::now() { return clockFunction()(); }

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
    // With nobody to answer, a stalled PPEKK must not end the program with a bill in hand: the
    // readiness question keeps waiting (every other question keeps its default answer).
    if (text == tolmar::pn8100::bll::kProbeTimeoutQuestion && dialogsLocator->answersByDefault()) {
        logLocator->log(kUnknownErrorCode, "Timeout pri komunikacii DLL a PPEKK: no display to ask, waiting again");
        return true;
    }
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
        setEnabledAfterError(false);
    } catch (const FmException& e) {
        const FmException copy = e;
        onMainThread([&] {
            // A hold's box: no bill is taken from its start, also while the bill that met it is in hand.
            if (model && model->receiptHeld())
                setTrayImage(1);
            reportFmException(copy);
        });
    } catch (...) {
        // Any other kind, standard or not, is shown in the error box.
        ErrorUi::showError(std::current_exception());
        setEnabledAfterError(true);
    }
}

void TformMain::reportFmException(const FmException& copy)
{
    if (copy.isFatal()) {
        if (copy.code() != kListenerErrorCode)
            dialogsLocator->messageBox(copy.what(), "ZR7700S Error", BoxFlags::Error);
        // A crypto library that cannot be loaded is a failure; another copy running and a
        // listener error end the program as before.
        exitFunction()(copy.code() == kCryptoErrorCode ? 1 : 0);
        return;
    }
    if (copy.code() == kAskInfoRepeatCode) {
        askInfoRepeat(copy);
    } else {
        ErrorUi::showError(std::make_exception_ptr(copy));
    }
    setEnabledAfterError(!copy.isCritical());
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
    onMainThread([&] {
        billShown_ = true;
        setTrayImage(2);
    });
    return true;
}

void TformMain::end()
{
    stopTimerThread();
    // The worker's end then shows where intake stands (intakeChanged).
    onMainThread([&] {
        billShown_ = false;
        // A hold, or a close that left the bill to the next start: no bill is taken any more.
        if (trayImage_ != 1)
            setTrayImage(model && (model->receiptHeld() || model->closeRequested()) ? 1 : 0);
    });
    enableForms(true);
    onMainThread([&] {
        labelProcess->clear();
        indicatorProcess->setAnimate(false);
        indicatorProcess->hide();
        if (locationSaveButton)
            locationSaveButton->setEnabled(true);
        if (certificateCheckDue(certificateCheckedAt, clockFunction()()))
            checkCertificate();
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
    if (model)
        model->setAccepting(enabled);
    showIntake(enabled);
}

void TformMain::switchOnByUser()
{
    if (model)
        model->switchOnByUser();
    showIntake(true);
}

void TformMain::setEnabledAfterError(bool enabled)
{
    // A box ended by the close switches nothing on.
    enabled = enabled && !closeAsked_;
    if (model)
        model->setAcceptingAfterError(enabled);
    showIntake(enabled);
}

void TformMain::showIntake(bool wish)
{
    onMainThread([&] {
        if (model && !model->workerDone()) {
            // While a bill is in hand a switch-on waits for its end, which shows the outcome; off and
            // a receipt's hold show at once (its box has been answered).
            if (!wish || model->receiptHeld())
                setTrayImage(1);
            else if (!billShown_)
                setTrayImage(0);
            return;
        }
        setTrayImage((model ? model->isIntakeOn() : wish) ? 0 : 1);
    });
}

void TformMain::showIntakeInTray()
{
    platform::MainLoop* loop = platform::MainLoop::currentOrNull();
    if (!loop || loop->isMainThread()) {
        showIntakeNow();
        return;
    }
    // The worker's end holds the worker's lock: it must not wait here. One post is enough (it
    // reads the state when it runs); the close runs one still under way before the model goes.
    if (intakeShowPosted_.exchange(true))
        return;
    loop->post([self = QPointer<TformMain>(this)] {
        if (self)
            self->showPostedIntake();
    });
}

void TformMain::showPostedIntake()
{
    if (intakeShowPosted_.exchange(false))
        showIntakeNow();
}

void TformMain::showIntakeNow()
{
    // A bill taken but not yet started has turned intake off: its start and end show it.
    if (model && !billShown_ && model->workerDone())
        setTrayImage(model->isIntakeOn() ? 0 : 1);
}

void TformMain::enableForms(bool enabled)
{
    onMainThread([&] {
        std::vector<QWidget*> forms{this};
        forms.insert(forms.end(), otherForms.begin(), otherForms.end());
        formSwitch_->apply(forms, enabled);
        for (QAction* item : popupMenuTray->actions())
            item->setEnabled(enabled);
    });
}

void TformMain::appEventsMinimize()
{
    // Without a notification area the window stays reachable on the task bar. A hidden window is not
    // minimised as well: the window manager would act on that after the tray's next show.
    if (trayIcon.available())
        hide();
    else
        setWindowState(windowState() | Qt::WindowMinimized);
    trayIcon.showBalloon("ZR 7700", Lang::translate("appRunsInTray", "App runs in background"));
}

const std::vector<TformMain::Caption>& TformMain::captions()
{
    static const std::vector<Caption> table = {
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
        {"Label1", "mainConType", "Conn:"},
        {"labelWelcome", "welcomeSign", "ZR 7700 WELCOME"},
        {"Poloha1", "trayLoc", "Location"},
        {"mitemSendOff", "traySend", "Send Offline Receipts"},
        {"Overeniedokladu1", "trayVerify", "Verify Receipt"},
        {"mitemPrintOff", "trayPrint", "Print Offline Receipts"},
        {"labelRec", "mainLabelRec", "Receipt:"},
        {"labelRecId", "mainLabelRecId", "Rec. ID:"},
        {"labelDate", "mainLabelDate", "Date:"},
        {"menuItemExternPrg", "externPrg", "Extern PRG"},
        {"btnMenu", "mainMenu", "Menu"},
    };
    return table;
}

void TformMain::applyLanguage()
{
    for (const Caption& caption : captions()) {
        const QString text = toQString(Lang::translate(caption.key, caption.text));
        const QString name = QString::fromLatin1(caption.name);
        if (auto* action = popupMenuTray->findChild<QAction*>(name))
            action->setText(text);
        else if (auto* label = findChild<QLabel*>(name))
            label->setText(text);
        else if (auto* button = findChild<QToolButton*>(name))
            button->setText(text);
    }
    static const char* const programs[] = {"PRG1", "PRG21", "PRG31"};
    for (int tag = 0; tag < 3; ++tag) {
        if (auto* action = popupMenuTray->findChild<QAction*>(QString::fromLatin1(programs[tag])))
            action->setText(toQString(Lang::translate("externPrg" + decimal(tag), "PRG" + decimal(tag))));
    }
    // The amounts shown take the language's decimal separator.
    if (shownInfo_)
        showAmounts();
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
