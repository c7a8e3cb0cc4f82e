/*
 * Keeps the wanted image, menu and visibility apart from the system icon, which may come later or
 * not at all. The setters store a value and call apply, which does nothing until tryToMake has
 * made the icon; tryToMake then calls apply itself to bring the new icon up to date.
 */
#include "app/Tray.h"

#include <QApplication>
#include <QColor>
#include <QPainter>
#include <QPixmap>
#include <QTimer>

#include "ui/widgets/Handler.h"
#include "ui/widgets/QtText.h"

TrayAction trayClickAction(TrayClick click)
{
    return click == TrayClick::Double ? TrayAction::ShowWindow : TrayAction::None;
}

namespace {

TrayClick clickOf(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        return TrayClick::Single;
    case QSystemTrayIcon::DoubleClick:
        return TrayClick::Double;
    case QSystemTrayIcon::Context:
        return TrayClick::Context;
    case QSystemTrayIcon::MiddleClick:
        return TrayClick::Middle;
    default:
        return TrayClick::Other;
    }
}

}  // namespace

// An empty `isAvailable` is replaced by Qt's own check, so tryToMake can call it without a test.
QtTray::QtTray(std::function<bool()> isAvailable, std::chrono::milliseconds retryInterval)
    : isAvailable_(isAvailable ? std::move(isAvailable) : [] { return QSystemTrayIcon::isSystemTrayAvailable(); }),
      retry_(std::make_unique<QTimer>())
{
    retry_->setSingleShot(true);
    retry_->setInterval(static_cast<int>(retryInterval.count()));
    connect(retry_.get(), &QTimer::timeout, this, handler([this] { tryToMake(); }));
}

QtTray::~QtTray() = default;

QIcon QtTray::image(int index)
{
    static const QColor colours[] = {QColor(0x1e, 0x5a, 0xd2), QColor(0xc8, 0x1e, 0x1e), QColor(0x1e, 0xa0, 0x3c)};
    QPixmap pixmap(16, 16);
    // An index outside 0 to 2 falls back to 1, red.
    pixmap.fill(colours[index >= 0 && index < 3 ? index : 1]);
    QPainter painter(&pixmap);
    painter.setPen(QPen(Qt::white, 2));
    painter.drawLine(4, 8, 7, 11);
    painter.drawLine(7, 11, 12, 4);
    return QIcon(pixmap);
}

void QtTray::setImage(int index)
{
    image_ = index;
    apply();
}

void QtTray::setVisible(bool visible)
{
    visible_ = visible;
    // Only the first request to show starts the checks. Once checks_ is above 0 later calls start
    // no new round, even after the retries have run out.
    if (visible && !icon_ && !retry_->isActive() && checks_ == 0)
        tryToMake();
    apply();
}

void QtTray::setMenu(QMenu* menu)
{
    menu_ = menu;
    apply();
}

void QtTray::showBalloon(const std::string& title, const std::string& text)
{
    // Without an icon the balloon is dropped, not kept for later.
    if (icon_)
        icon_->showMessage(toQString(title), toQString(text), QSystemTrayIcon::Information, kBalloonMilliseconds);
}

void QtTray::setOnClick(std::function<void(TrayClick)> onClick) { onClick_ = std::move(onClick); }

bool QtTray::available() const { return available_; }

void QtTray::tryToMake()
{
    ++checks_;
    available_ = isAvailable_();
    QApplication::setQuitOnLastWindowClosed(!available_);
    if (!available_) {
        // The first check counts too: checks 1 to 5 start the single-shot timer again and the
        // sixth gives up, about 25 s after the first by default.
        if (checks_ <= kRetries)
            retry_->start();
        else
            retry_->stop();
        return;
    }
    retry_->stop();
    icon_ = std::make_unique<QSystemTrayIcon>();
    connect(icon_.get(), &QSystemTrayIcon::activated, this, handler([this](QSystemTrayIcon::ActivationReason reason) {
                // onClick_ is looked up at each click, so it may be set or replaced after the icon
                // is made.
                if (onClick_)
                    onClick_(clickOf(reason));
            }));
    apply();
}

void QtTray::apply()
{
    if (!icon_)
        return;
    // The image goes in before the icon is shown, as Qt warns about a visible tray icon without
    // one.
    icon_->setIcon(image(image_));
    icon_->setContextMenu(menu_);
    icon_->setVisible(visible_);
}
