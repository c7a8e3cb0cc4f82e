/*
 * Runs the keyboard handling of the auxiliary windows through one event filter, set on the window
 * and its controls. A key press reaches eventFilter first, which hands it to the virtual
 * keyPreview once per target and remembers event and target; a result of true stops the key before
 * the control gets it.
 */
#include "ui/windows/ModelWindow.h"

#include <QKeyEvent>
#include <QPushButton>

ModelWindow::ModelWindow(QWidget* parent, const char* name) : QDialog(parent)
{
    setObjectName(QString::fromLatin1(name));
}

void ModelWindow::previewKeys()
{
    installEventFilter(this);
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
}

bool ModelWindow::keyPreview(QWidget* target, QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        reject();
        return true;
    }
    if (isEnterKey(event)) {
        focusNextFrom(target);
        return true;
    }
    return false;
}

void ModelWindow::focusNextFrom(QWidget* from)
{
    // Walks the focus ring once, skipping controls that are disabled, hidden in this window,
    // outside it or not reachable by Tab. Back at the start it gives up and the focus stays.
    for (QWidget* next = from->nextInFocusChain(); next && next != from; next = next->nextInFocusChain()) {
        if (next != this && isAncestorOf(next) && next->isEnabled() && next->isVisibleTo(this) &&
            (next->focusPolicy() & Qt::TabFocus)) {
            next->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

void ModelWindow::noDefault(QPushButton* button)
{
    button->setAutoDefault(false);
    button->setDefault(false);
}

bool ModelWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return QDialog::eventFilter(watched, event);
    auto* target = static_cast<QWidget*>(watched);
    // A key a control left alone goes on to its containers: it was previewed at the control.
    if (event == previewed_ && previewedTarget_ && target != previewedTarget_ && target->isAncestorOf(previewedTarget_))
        return false;
    previewed_ = event;
    previewedTarget_ = target;
    return keyPreview(target, static_cast<QKeyEvent*>(event));
}

bool isEnterKey(const QKeyEvent* event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}
