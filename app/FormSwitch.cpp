/*
 * Visible windows are switched at once, while the others get an event filter that tries again with
 * the stored state when they are shown or change window state.
 */
#include "app/FormSwitch.h"

#include <QEvent>
#include <QWidget>

void FormSwitch::apply(const std::vector<QWidget*>& forms, bool enabled)
{
    enabled_ = enabled;
    for (QWidget* form : forms)
        switchSeen(form);
}

void FormSwitch::switchSeen(QWidget* form)
{
    if (form->isVisible() && !form->isMinimized()) {
        form->removeEventFilter(this);
        form->setEnabled(enabled_);
    } else {
        form->installEventFilter(this);  // once: a second install only moves it to the front
    }
}

bool FormSwitch::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show || event->type() == QEvent::WindowStateChange)
        switchSeen(static_cast<QWidget*>(watched));
    // False lets the window handle the event as well.
    return false;
}
