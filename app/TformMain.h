#pragma once
// The main window: the face of the program while it loads, the model's user interface (notices,
// questions, errors, busy marking with an elapsed-time clock) and the owner of the tray icon.
// Every user-interface operation may be called from any thread; its control changes run on the
// main thread while the caller waits.

#include <QWidget>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/UserInterface.h"
#include "model/be/FullInfo.h"

namespace tolmar::pn8100::bll {
class TolmarModel;
}
namespace platform {
struct WindowMessage;
}

class ActivityIndicator;
class FormSwitch;
class FmException;
class TformConfig;
class TformInfo;
class TformLocation;
class TformMincovka;
class TformOperations;
class TformProgress;
class TFormPrehlad;
class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QToolButton;
class Tray;

class TformMain : public QWidget, public UserInterface {
public:
    /// `tray` stays the caller's and must outlive the window.
    explicit TformMain(Tray& tray, QWidget* parent = nullptr);
    ~TformMain() override;

    // UserInterface
    void asyncNotify(const std::string& text) override;
    void notify(const std::string& text) override;
    bool ask(const std::string& text) override;
    void error(std::exception_ptr error) override;
    bool start() override;
    void end() override;

    /// Shows that a worker of another window is busy, and ends that.
    void animate(const QString& text);
    void stopAnimation();

    /// The user's (or the start's) switch of the model's bill acceptance; the tray image then
    /// shows intake (0 on, 1 off). A switch-on ends a record's hold.
    void setEnabled(bool enabled);
    /// The switch an error report makes: as setEnabled, but a record's hold stays.
    void setEnabledAfterError(bool enabled);
    /// The user's switch-on: as setEnabled(true), but a record to settle is settled on the worker's
    /// thread (the window stays responsive); the tray shows intake once that settling has decided.
    void switchOnByUser();
    /// The tray shows intake as the model left it (any thread; a bill's own image stays).
    void showIntakeInTray();
    /// Enables or disables this window, the other windows and the top-level items of the tray
    /// menu; a window that is hidden or minimised takes the state when it is shown again.
    void enableForms(bool enabled);
    /// Sends the window to the tray with a balloon.
    void appEventsMinimize();
    /// The translated captions.
    void applyLanguage();
    /// One translated caption: a tray menu item, a label or the menu button, by object name.
    struct Caption {
        const char* name;
        const char* key;
        const char* text;  // when the language file lacks the key
    };
    /// The captions applyLanguage sets, in its order; the program items follow them.
    static const std::vector<Caption>& captions();

    // ----- life cycle -----

    /// The first activation (and one after a loading that made no model) installs the window as
    /// the user interface and starts the loader thread; later ones do nothing.
    void FormActivate();
    /// The close: refused while loading; otherwise the readiness check, the tray icon hidden,
    /// intake off, a wait (serving the main loop) for the configuration window's workers and the
    /// bill in hand, the windows detached, the model destroyed.
    bool FormCloseQuery();
    /// True while the loader thread works.
    bool loaderRunning() const;
    /// Sets the loading caption; any thread.
    void updateLoadCaption(const std::string& text);
    /// The certificate-validity notice; any thread.
    void checkCertificate();
    /// Every message posted to the application window (main thread).
    void appEventsMessage(platform::WindowMessage& message, bool& handled);

    // ----- status display -----

    /// Shows a snapshot on the info panel; any thread.
    void infoCallback(const tolmar::pn8100::be::FullInfo& info);
    /// The question after a failed information read (main thread).
    void askInfoRepeat(const FmException& error);
    /// An amount as the info panel shows it: 8 significant digits, two decimals, a point (shown in
    /// the language's decimal separator).
    static std::string amountText(double amount);

    // ----- connection check -----

    /// The link, the protected storage, the version pair and the printer, each failure told. A read
    /// the module leaves unanswered counts as the module not answering (moduleUnanswered_).
    /// `keptMeanwhile`, when given, is asked between the check's requests, as the close is: true (the
    /// press kept for a bill begun while a box of the check was open) ends the check, false.
    bool checkConnection(const std::function<bool()>& keptMeanwhile = {});
    /// True (told, and moduleUnanswered_ set) when `e`, thrown by a read of the start, says that the
    /// module did not answer it.
    bool moduleLeftUnanswered(const std::exception& e);
    /// True when the module's firmware level and storage version are a supported pair.
    bool checkPpekkChduCombination(bool showMessage);
    static bool isSupportedVersionPair(const std::string& ppekk, const std::string& chdu);

    // ----- commands -----

    /// The maker's web address and the host of the public receipt check (build settings).
    static const char* const kMakerAddress;
    static const char* const kPortalHost;
    /// The service notice with the text of "service.org".
    static std::string serviceText();
    /// Runs the command that closes the program without a question (main thread). Open boxes end
    /// with their default answers and modal windows close; a close while loading is carried out
    /// once loading has ended.
    void closeProgram();
    /// A stop signal came (any thread): the close is marked at once, so that the waits it ends
    /// end also while the main thread is in one, and closeProgram runs on the main loop.
    void stopSignalled();
    void trayIconDblClick();
    void Servisnpodpora1Click();
    void linkTolmarClick();
    void Overeniedokladu1Click();
    void menuItemExternPrgClick();
    void PRG1Click(QAction* item);
    void BitBtnCloseClick();
    void Ukon1Click();
    void Vklad1Click(QAction* item);
    void openWindow(QWidget* window, bool showMainFirst);
    void Kpiaposledndoklad1Click();
    void PripojenieLX52001Click();
    void Otvoreniezsuvky1Click();
    void mitemPrintOffClick();
    void mitemSendOffClick();
    void CHDUInfo1Click();
    void Odoslaniesprvy1Click() {}
    void Zruparagon1Click();
    void menuItemXReportClick();
    void menuItemDailyReportClick();
    void menuItemMonthlyReportClick();
    void STOPPPEKK1Click();
    void Synchronize1Click();
    void OpravaDokladu1Click();

    /// The windows start-up made; the loader hands them the model.
    struct Windows {
        TformConfig* config = nullptr;
        TformLocation* location = nullptr;
        TformOperations* operations = nullptr;
        TformMincovka* mincovka = nullptr;
        TformInfo* info = nullptr;
        TFormPrehlad* prehlad = nullptr;
        TformProgress* progress = nullptr;
    } windows;
    /// The windows enableForms switches besides this one (the coin-count, information,
    /// cash-operation, configuration and location windows, in that order).
    std::vector<QWidget*> otherForms;
    /// The business model; made by the loader thread, read by the main thread once loading is over.
    std::unique_ptr<tolmar::pn8100::bll::TolmarModel> model;
    /// True while the model is being loaded: errors are kept in loadError then.
    std::atomic<bool> loading{false};
    /// The error reported while loading; guarded by loadErrorMutex.
    std::exception_ptr loadError;
    std::mutex loadErrorMutex;
    /// The location window's save button, enabled again at the end of each bill.
    QWidget* locationSaveButton = nullptr;
    /// When the certificate was checked last.
    std::chrono::system_clock::time_point certificateCheckedAt;

    /// Called once the close was allowed (the program quits its main loop there).
    std::function<void()> onClosed;
    /// The start switches intake on a second time when its switch-on met a receipt's hold that its
    /// record carried before this start, which ends the hold as the user's switch-on after its box
    /// does: the start option "--end-hold", the way where no menu can be clicked. A hold this start
    /// made itself is kept, for the next start with the option.
    bool endHoldAtStart = false;

    /// How long the link check waits after reopening the link (1000 ms; zero restores it).
    static void setLinkRetryWaitForTests(std::chrono::milliseconds wait);
    /// How the program ends after a fatal error (std::exit by default).
    static void setExitForTests(std::function<void(int)> exit);
    /// The clock the certificate check's 25 hours are measured on.
    static void setClockForTests(std::function<std::chrono::system_clock::time_point()> now);

    // controls
    QWidget* panelWelcome;
    QLabel* labelLoading;
    ActivityIndicator* ActivityIndicator1;
    QWidget* panelTop;
    QWidget* panelBottom;
    QLabel* labelProcess;
    ActivityIndicator* indicatorProcess;
    QLabel* labelTimer;
    QLabel* labelListener;
    QLabel* Label1;
    QLineEdit* editRezim;
    QWidget* panelMain;
    QLineEdit* editBl;
    QLineEdit* editDoklNum;
    QLineEdit* Edit_datum;
    QLineEdit* Edit_cas;
    QLineEdit* editObrat1;
    QLineEdit* editObrat2;
    QLineEdit* editOsl;
    QLineEdit* editVo;
    QLineEdit* editFa;
    QLineEdit* editDph1;
    QLineEdit* editDph2;
    QLineEdit* editUid;
    QLabel* labelRec;
    QLabel* labelRecId;
    QLabel* labelDate;
    QLabel* labelWelcome;
    QLabel* Label21;
    QWidget* BitBtnMinimize;
    /// Offers the tray's menu in the window (also its context menu), for desktops without a tray.
    QToolButton* btnMenu;
    QWidget* BitBtnClose;
    /// The status bar's three panels: version, connection word, spare.
    QLabel* StatusBar1[3];
    QMenu* popupMenuTray;
    Tray& trayIcon;

    /// The clock's text for an elapsed time: seconds, ':', milliseconds, no padding.
    static std::string clockText(std::chrono::nanoseconds elapsed);
    /// True when 25 or more whole hours have passed between `from` and `now`.
    static bool certificateCheckDue(std::chrono::system_clock::time_point from, std::chrono::system_clock::time_point now);

    /// The tray icon's image (0 or 1); main thread.
    void setTrayImage(int index);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    struct ClockRun;

    void loadModel();
    void onLoadDone(bool ok);
    void joinLoader();
    void storeLoadError(std::exception_ptr error);
    std::exception_ptr storedLoadError();
    void releaseModel();
    /// Gives every window the model, or takes it from them (null, before it goes).
    void handModelToWindows(tolmar::pn8100::bll::TolmarModel* held);
    /// Marks the close on the model, now and when the loader makes it (any thread).
    void markClose();
    /// A modal window (a dialog's exec) is open; main thread.
    static bool modalWindowOpen();
    /// Closes every modal window; their execs return once the caller has unwound.
    static void closeModalWindows();
    static void exitProgram(int code);
    static std::chrono::system_clock::time_point now();
    /// True (after the box) while a configuration save runs.
    bool refusedWhileSaving();
    /// A menu item that reaches the fiscal module: while a receipt's run owns its receipt, its
    /// handler is kept for the run's end, one per item (see keptForReceiptRun); true when it does
    /// not go on now.
    bool keptForReceiptRun(const char* item, void (TformMain::*handler)());
    /// One of the module's reports (`print` with the module alone), its failure told; nothing while
    /// loading or without a model.
    void printModuleReport(void (tolmar::pn8100::bll::TolmarModel::*print)(bool));
    void buildMenu();
    QLineEdit* field(const char* name, QWidget* parent);

    void paintOnlyWhenSeen();
    void notifyBatMissing();
    void reportFmException(const class FmException& error);
    void startTimerThread();
    void stopTimerThread();
    void joinEndedClocks(bool all);
    QAction* menuItem(const char* name, const char* caption, QMenu* menu);

    /// The amounts of the snapshot shown, in the current language's decimal separator (main thread).
    void showAmounts();
    std::optional<tolmar::pn8100::be::FullInfo> shownInfo_;  // main thread

    int trayImage_ = 1;  // main thread
    bool billShown_ = false;  // from start() to end(); main thread
    /// The tray image for intake: the model's state once it has taken the switch, else `wish`.
    void showIntake(bool wish);
    /// showIntakeInTray on the main thread: the model's intake, unless a bill is in hand.
    void showIntakeNow();
    /// Runs a showIntakeInTray posted by a worker, once (main thread).
    void showPostedIntake();
    std::atomic<bool> intakeShowPosted_{false};
    FormSwitch* formSwitch_;
    std::thread loaderThread_;   // main thread only; joined once the loader has ended
    std::atomic<bool> loaderEnded_{false};
    // Posted calls check it: they may run after the window is gone.
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
    bool closing_ = false;       // the program's own close command runs
    bool closeRequested_ = false;  // a close came while loading
    std::atomic<bool> closeAsked_{false};  // a close was asked: loading stops at its next step
    // The last connection check found no module answering (or its storage marked "X"): a start
    // then waits for it.
    std::atomic<bool> moduleUnanswered_{false};
    std::mutex modelMutex_;  // `model` set or taken, and read by markClose off the main thread
    bool closed_ = false;
    std::shared_ptr<ClockRun> clock_;
    std::vector<std::shared_ptr<ClockRun>> clocks_;  // every clock thread not yet joined
    std::mutex clockMutex_;
};
