#pragma once
// The notification-area icon. The main window talks to this interface; the Qt form makes the
// real icon, the tests use a recording form.

#include <QObject>
#include <QSystemTrayIcon>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

class QMenu;
class QTimer;

/// How the user touched the icon, and what the window does about it.
enum class TrayClick { Single, Double, Context, Middle, Other };
enum class TrayAction { None, ShowWindow };

/// A double click brings the window back; the context menu opens by itself; nothing else acts.
TrayAction trayClickAction(TrayClick click);

class Tray {
public:
    virtual ~Tray() = default;

    /// Image 0 (blue, bills accepted), 1 (red, not accepted) or 2 (green, a bill in progress).
    virtual void setImage(int index) = 0;
    virtual void setVisible(bool visible) = 0;
    /// The menu the icon opens; the caller keeps it alive.
    virtual void setMenu(QMenu* menu) = 0;
    /// A balloon with the information icon, shown for 10,000 ms.
    virtual void showBalloon(const std::string& title, const std::string& text) = 0;
    /// Called on the main thread for each click on the icon.
    virtual void setOnClick(std::function<void(TrayClick)> onClick) = 0;
    /// True once there is a notification area to show the icon in.
    virtual bool available() const = 0;
};

/// The real icon. It is made only once the icon is to be shown, and when no notification area
/// exists yet (at log-in) availability is tried again five times, five seconds apart. While none
/// exists, closing the last window quits the program, so the window stays on the task bar.
class QtTray final : public QObject, public Tray {
public:
    static constexpr int kRetries = 5;
    static constexpr std::chrono::milliseconds kRetryInterval{5000};
    static constexpr int kBalloonMilliseconds = 10000;

    /// `isAvailable` and `retryInterval` are for tests; by default Qt's own answer and 5 s.
    explicit QtTray(std::function<bool()> isAvailable = {},
                    std::chrono::milliseconds retryInterval = kRetryInterval);
    ~QtTray() override;

    void setImage(int index) override;
    void setVisible(bool visible) override;
    void setMenu(QMenu* menu) override;
    void showBalloon(const std::string& title, const std::string& text) override;
    void setOnClick(std::function<void(TrayClick)> onClick) override;
    bool available() const override;

    /// Number of availability checks made so far (the first one included).
    int checks() const { return checks_; }
    /// The icon, once made.
    QSystemTrayIcon* icon() const { return icon_.get(); }

    /// The three images, drawn: 0 blue, 1 red, 2 green.
    static QIcon image(int index);

private:
    void tryToMake();
    void apply();

    std::function<bool()> isAvailable_;
    std::unique_ptr<QTimer> retry_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    std::function<void(TrayClick)> onClick_;
    QMenu* menu_ = nullptr;
    int image_ = 1;
    bool visible_ = false;
    bool available_ = false;
    int checks_ = 0;
};
