#pragma once
// The captions and values a window shows cut: labels, buttons and line edits in sight whose text
// is wider than the room they give it.

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include <string>
#include <vector>

#include "ui/widgets/TextFit.h"

/// The names of the controls cut in `window` as it is laid out now, each with its text.
inline std::vector<std::string> cutControls(QWidget* window)
{
    std::vector<std::string> cut;
    const auto name = [](QWidget* w, const QString& text) {
        return (w->objectName().isEmpty() ? std::string("(label)") : w->objectName().toStdString()) + " \"" +
               text.toStdString() + "\"";
    };
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(window) || label->text().isEmpty() || label->wordWrap())
            continue;
        if (label->fontMetrics().horizontalAdvance(label->text()) > label->contentsRect().width())
            cut.push_back(name(label, label->text()) + std::to_string(label->fontMetrics().horizontalAdvance(label->text())) + "/" + std::to_string(label->contentsRect().width()) + " card " + std::to_string(label->parentWidget()->width()));
    }
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(window) || button->text().isEmpty())
            continue;
        if (button->fontMetrics().horizontalAdvance(button->text()) > TextFit::textWidth(button))
            cut.push_back(name(button, button->text()));
    }
    for (QLineEdit* edit : window->findChildren<QLineEdit*>()) {
        if (!edit->isVisibleTo(window) || edit->text().isEmpty() || edit->echoMode() != QLineEdit::Normal)
            continue;
        if (edit->fontMetrics().horizontalAdvance(edit->text()) > TextFit::textWidth(edit))
            cut.push_back(name(edit, edit->text()));
    }
    return cut;
}
