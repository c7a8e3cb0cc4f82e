#include "ui/widgets/MenuButton.h"

#include <QStyle>
#include <QStyleOptionToolButton>

MenuButton::MenuButton(QWidget* parent) : QToolButton(parent) { setPopupMode(QToolButton::InstantPopup); }

QSize MenuButton::sizeHint() const { return withArrowRoom(QToolButton::sizeHint()); }

QSize MenuButton::minimumSizeHint() const { return withArrowRoom(QToolButton::minimumSizeHint()); }

// The styles draw the arrow in the bottom right corner over a caption centred in the button's
// own width; the same room on both sides keeps the caption centred and clear of it.
QSize MenuButton::withArrowRoom(QSize size) const
{
    QStyleOptionToolButton option;
    initStyleOption(&option);
    const int arrow = style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, this);
    size.rwidth() += 2 * (arrow + 2);
    return size;
}
