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
#include <string>
#include <thread>
#include <vector>

#include "common/UserInterface.h"

class ActivityIndicator;
class QLabel;
class QLineEdit;
class QMenu;
class QAction;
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

    /// The tray image (0 accepting, 1 not) and, when a switch is set, the model's bill acceptance.
    void setEnabled(bool enabled);
    /// Enables or disables the other windows and the top-level items of the tray menu.
    void enableForms(bool enabled);
    /// Sends the window to the tray with a balloon.
    void appEventsMinimize();
    /// The translated captions.
    void applyLanguage();

    /// The windows enableForms switches besides this one (the coin-count, information,
    /// cash-operation, configuration and location windows, in that order).
    std::vector<QWidget*> otherForms;
    /// Switches the model's bill acceptance; empty while there is no model.
    std::function<void(bool)> acceptBills;
    /// Runs the certificate check; empty while there is no model.
    std::function<void()> checkCertificate;
    /// True while the model is being loaded: errors are kept in loadError then.
    std::atomic<bool> loading{false};
    /// The error reported while loading; guarded by loadErrorMutex.
    std::exception_ptr loadError;
    std::mutex loadErrorMutex;
    /// The location window's save button, enabled again at the end of each bill.
    QWidget* locationSaveButton = nullptr;
    /// When the certificate was checked last.
    std::chrono::system_clock::time_point certificateCheckedAt;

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
    QLabel* StatusBar1;
    QMenu* popupMenuTray;
    Tray& trayIcon;

    /// The clock's text for an elapsed time: seconds, ':', milliseconds, no padding.
    static std::string clockText(std::chrono::nanoseconds elapsed);
    /// True when 25 or more whole hours have passed between `from` and `now`.
    static bool certificateCheckDue(std::chrono::system_clock::time_point from, std::chrono::system_clock::time_point now);

private:
    struct ClockRun;

    void setTrayImage(int index);
    void notifyBatMissing();
    void reportFmException(const class FmException& error);
    void startTimerThread();
    void stopTimerThread();
    void joinEndedClocks(bool all);
    QAction* menuItem(const char* name, const char* caption, QMenu* menu);

    int trayImage_ = 1;  // main thread
    std::shared_ptr<ClockRun> clock_;
    std::vector<std::shared_ptr<ClockRun>> clocks_;  // every clock thread not yet joined
    std::mutex clockMutex_;
};
