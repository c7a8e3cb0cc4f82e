/*
 * Asks the widget's own style how much room its text gets, and from that shrinks a field's font or
 * widens the field; a window's size comes from its layout instead. shrinkToFit and
 * fixedSizeThatFits do their work once and leave an event filter to repeat it. Each filter is a
 * child of the widget it watches, so Qt deletes it with that widget, and it returns false so that
 * the widget still handles the event.
 */
#include "ui/widgets/TextFit.h"

#include <QCheckBox>
#include <QEvent>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionFrame>

namespace TextFit {

namespace {

constexpr int kEditMargin = 2;  // QLineEdit's own margin on each side of its text
constexpr int kSmallestPoints = 6;
constexpr int kSmallestPixels = 8;

void refit(QLineEdit* edit)
{
    edit->setToolTip(edit->text());
    // Starting from the parent's font lets a field that was shrunk earlier grow back once its text
    // gets shorter or the field wider.
    QFont font = edit->parentWidget() ? edit->parentWidget()->font() : edit->font();
    const int available = textWidth(edit);
    const bool points = font.pointSize() > 0;  // else the font is sized in pixels
    // Goes down one step at a time: a 9 point font is tried at 9, 8 and 7 and ends at 6 even if
    // the text is still too wide.
    while ((points ? font.pointSize() > kSmallestPoints : font.pixelSize() > kSmallestPixels) &&
           QFontMetrics(font).horizontalAdvance(edit->text()) > available) {
        if (points)
            font.setPointSize(font.pointSize() - 1);
        else
            font.setPixelSize(font.pixelSize() - 1);
    }
    edit->setFont(font);
}

class Refitter : public QObject {
public:
    explicit Refitter(QLineEdit* edit) : QObject(edit) { edit->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            refit(static_cast<QLineEdit*>(watched));
        return false;
    }
};

class SizeKeeper : public QObject {
public:
    SizeKeeper(QWidget* window, const QSize& size) : QObject(window), size_(size)
    {
        window->installEventFilter(this);
        fit(window);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            fit(static_cast<QWidget*>(watched));
        return false;
    }

private:
    void fit(QWidget* window) const
    {
        // Starting from the wished size lets the window shrink back when its layout needs less.
        // With 400x300 wished and a layout minimum of 420x250 the result is 420x300.
        QSize size = size_;
        if (QLayout* layout = window->layout())
            size = size.expandedTo(layout->totalMinimumSize());
        if (window->minimumSize() != size || window->maximumSize() != size)
            window->setFixedSize(size);
    }

    QSize size_;
};

}  // namespace

int textWidth(const QLineEdit* edit)
{
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.lineWidth =
        edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    const QMargins margins = edit->textMargins();
    return edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit).width() - margins.left() -
           margins.right() - 2 * kEditMargin;
}

int textWidth(const QAbstractButton* button)
{
    QStyle* style = button->style();
    QStyleOptionButton option;
    option.initFrom(button);
    if (qobject_cast<const QPushButton*>(button))
        return style->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
    if (qobject_cast<const QCheckBox*>(button))
        return style->subElementRect(QStyle::SE_CheckBoxContents, &option, button).width();
    if (qobject_cast<const QRadioButton*>(button))
        return style->subElementRect(QStyle::SE_RadioButtonContents, &option, button).width();
    return button->contentsRect().width() - 2 * style->pixelMetric(QStyle::PM_ButtonMargin, &option, button) / 2 - 4;
}

void fitWidth(QLineEdit* edit, const QString& longest)
{
    // Width minus text width is what frame and margins take. An edit 120 wide with 108 for text
    // and a longest value of 150 gets 120 - 108 + 150 + 1 = 163.
    edit->setMinimumWidth(edit->width() - textWidth(edit) + edit->fontMetrics().horizontalAdvance(longest) + 1);
}

void fixedSizeThatFits(QWidget* window, const QSize& size) { new SizeKeeper(window, size); }

void shrinkToFit(QLineEdit* edit)
{
    new Refitter(edit);
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit] { refit(edit); });
    refit(edit);
}

}  // namespace TextFit
