#pragma once
// The captions and values a window shows cut: labels, buttons and line edits in sight whose text
// is wider than the room they give it. Buttons and edits are judged by the pixels their text
// leaves, not by the helper that sized them.

#include <QAbstractButton>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

namespace cutcontrols {

// The protected option builders of the controls, reached through a member pointer.
struct PushButtonOption : QPushButton {
    using QPushButton::initStyleOption;
};
struct CheckBoxOption : QCheckBox {
    using QCheckBox::initStyleOption;
};
struct RadioButtonOption : QRadioButton {
    using QRadioButton::initStyleOption;
};
struct LineEditOption : QLineEdit {
    using QLineEdit::initStyleOption;
};

/// Qt's own margin on each side of a line edit's text, inside the contents rectangle.
constexpr int kQtEditMargin = 2;

/// The columns of `widget` where its text leaves ink: the pixels that change when `setText`
/// empties it (its geometry stays until the events are served). None for a text without ink.
template <typename W>
std::optional<std::pair<int, int>> inkColumns(W* widget)
{
    const QSignalBlocker quiet(widget);  // an edit's change handlers see none of this
    const QString text = widget->text();
    const QImage with = widget->grab().toImage();
    widget->setText(QString());
    const QImage without = widget->grab().toImage();
    widget->setText(text);
    std::optional<std::pair<int, int>> columns;
    for (int y = 0; y < with.height() && y < without.height(); ++y)
        for (int x = 0; x < with.width() && x < without.width(); ++x)
            if (with.pixel(x, y) != without.pixel(x, y)) {
                if (!columns)
                    columns = std::pair{x, x};
                columns->first = std::min(columns->first, x);
                columns->second = std::max(columns->second, x);
            }
    return columns;
}

/// The room the style gives a button's caption, in the button's pixels.
inline QRect captionRoom(const QAbstractButton* button)
{
    QStyleOptionButton option;
    if (auto* push = qobject_cast<const QPushButton*>(button)) {
        (push->*&PushButtonOption::initStyleOption)(&option);
        return button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    }
    if (auto* check = qobject_cast<const QCheckBox*>(button)) {
        (check->*&CheckBoxOption::initStyleOption)(&option);
        return button->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, button);
    }
    if (auto* radio = qobject_cast<const QRadioButton*>(button)) {
        (radio->*&RadioButtonOption::initStyleOption)(&option);
        return button->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, button);
    }
    return button->contentsRect();  // a tool button draws its caption inside its frame
}

/// The room a line edit gives its text: the style's contents rectangle less the edit's text
/// margins and Qt's margin. Text that does not fit there is scrolled into the margins and cut.
inline QRect textRoom(const QLineEdit* edit)
{
    QStyleOptionFrame option;
    (edit->*&LineEditOption::initStyleOption)(&option);
    return edit->style()
        ->subElementRect(QStyle::SE_LineEditContents, &option, edit)
        .marginsRemoved(edit->textMargins())
        .adjusted(kQtEditMargin, 0, -kQtEditMargin, 0);
}

/// True when the button's caption leaves its ink inside the room the style gives it.
inline bool showsWhole(QAbstractButton* button)
{
    const auto ink = inkColumns(button);
    const QRect room = captionRoom(button);
    return !ink || (ink->first >= room.left() && ink->second <= room.right());
}

/// True when the edit's text leaves its ink inside its text room, not in Qt's margins.
inline bool showsWhole(QLineEdit* edit)
{
    const auto ink = inkColumns(edit);
    const QRect room = textRoom(edit);
    return !ink || (ink->first >= room.left() && ink->second <= room.right());
}

}  // namespace cutcontrols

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
            cut.push_back(name(label, label->text()));
    }
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(window) || button->text().isEmpty())
            continue;
        if (!cutcontrols::showsWhole(button))
            cut.push_back(name(button, button->text()));
    }
    for (QLineEdit* edit : window->findChildren<QLineEdit*>()) {
        if (!edit->isVisibleTo(window) || edit->text().isEmpty() || edit->echoMode() != QLineEdit::Normal)
            continue;
        if (!cutcontrols::showsWhole(edit))
            cut.push_back(name(edit, edit->text()));
    }
    return cut;
}
