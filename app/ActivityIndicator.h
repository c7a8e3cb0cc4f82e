#pragma once

#include <QTimer>
#include <QWidget>

/// A turning ring of dots that shows work going on, in `colour` or, when it is invalid, in the
/// palette's text colour.
class ActivityIndicator : public QWidget {
public:
    explicit ActivityIndicator(QWidget* parent = nullptr, int size = 48, QColor colour = QColor());

    void setAnimate(bool animate);
    bool animate() const { return timer_.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer timer_;
    QColor colour_;
    int frame_ = 0;
};
