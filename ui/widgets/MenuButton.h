#pragma once
// A tool button that opens its menu at once, with room beside its caption for the menu's arrow.

#include <QToolButton>

class MenuButton : public QToolButton {
public:
    explicit MenuButton(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    QSize withArrowRoom(QSize size) const;
};
