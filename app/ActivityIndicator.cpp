/*
 * Paints eight dots in a circle and fades them by their distance from the current frame. A 100 ms
 * timer moves the frame on and asks for a repaint, and whether that timer runs is also the
 * animation flag.
 */
#include "app/ActivityIndicator.h"

#include <QPainter>

namespace {
constexpr int kDots = 8;
}

ActivityIndicator::ActivityIndicator(QWidget* parent, int size, QColor colour) : QWidget(parent), colour_(colour)
{
    setFixedSize(size, size);
    timer_.setInterval(100);
    connect(&timer_, &QTimer::timeout, this, [this] {
        frame_ = (frame_ + 1) % kDots;
        update();
    });
}

void ActivityIndicator::setAnimate(bool animate)
{
    if (animate)
        timer_.start();
    else
        timer_.stop();
    update();
}

void ActivityIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    // At size 48 the radius is 18 and the dot 4, so the ring reaches 22 of the 24 available.
    const double radius = width() / 2.0 - width() / 8.0;
    const double dot = width() / 12.0;
    for (int i = 0; i < kDots; ++i) {
        QColor colour = colour_.isValid() ? colour_ : palette().color(QPalette::WindowText);
        // Adding kDots keeps the remainder non-negative. At frame 1, dot 1 gets 0.2 and dot 0 gets
        // 1.0.
        colour.setAlphaF(animate() ? 0.2 + 0.8 * ((i + kDots - frame_) % kDots) / (kDots - 1) : 0.3);
        painter.setBrush(colour);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPointF(0, -radius), dot, dot);
        painter.rotate(360.0 / kDots);
    }
}
