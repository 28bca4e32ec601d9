/*
 * Keeps a whole number inside an inclusive range, steps it from two tool buttons, and draws the
 * icon of a reset button. Both buttons' clicked signals end in Step, the one place that emits
 * Click. SetRange and SetPosition change the value silently, so whoever calls them must refresh
 * what it shows.
 */
#include "ui/UpDown.h"

#include <QPainter>
#include <QPixmap>
#include <QPolygonF>
#include <QToolButton>
#include <QtMath>

#include <algorithm>
#include <cmath>

TUpDown::TUpDown(QWidget* parent) : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
    for (QToolButton* b : {up_, down_}) {
        // Holding an arrow down repeats clicked, so the value keeps stepping and Click follows
        // each step.
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);  // not a tab stop of its own
        b->setIconSize(QSize(7, 4));
    }
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    setFocusPolicy(Qt::NoFocus);
    connect(up_, &QToolButton::clicked, this, &TUpDown::StepUp);
    connect(down_, &QToolButton::clicked, this, &TUpDown::StepDown);
}

void TUpDown::SetRange(int min, int max) {
    min_ = min;
    // std::clamp needs its low bound not above its high one, so a max below min collapses the
    // range: SetRange(5, 2) leaves 5 to 5.
    max_ = std::max(min, max);
    position_ = std::clamp(position_, min_, max_);
}

void TUpDown::SetPosition(int position) { position_ = std::clamp(position, min_, max_); }

void TUpDown::StepUp() { Step(1); }
void TUpDown::StepDown() { Step(-1); }

void TUpDown::Step(int delta) {
    const int next = std::clamp(position_ + delta, min_, max_);
    if (next == position_) return;
    position_ = next;
    emit Click();
}

void TUpDown::resizeEvent(QResizeEvent*) {
    // The lower button takes the odd pixel: a height of 17 splits into 8 and 9.
    const int upper = height() / 2;
    up_->setGeometry(0, 0, width(), upper);
    down_->setGeometry(0, upper, width(), height() - upper);
}

QPixmap DrawnResetArrow(int side, const QColor& ink) {
    QPixmap arrow(side, side);
    arrow.fill(Qt::transparent);
    QPainter painter(&arrow);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal pen = std::max(1.2, side / 8.0);
    const qreal radius = side * 0.3;
    const QPointF centre(side / 2.0, side / 2.0);
    painter.setPen(QPen(ink, pen, Qt::SolidLine, Qt::FlatCap));
    // Angles in degrees, counter-clockwise from three o'clock: the ring runs from twelve
    // o'clock round the left and the bottom and stops short at two, where the head points on.
    constexpr int kStart = 90;
    constexpr int kSpan = 300;
    painter.drawArc(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), kStart * 16, kSpan * 16);
    // 90 + 300 = 390 degrees, the same direction as 30.
    const qreal end = qDegreesToRadians(qreal(kStart + kSpan));
    const QPointF outward(std::cos(end), -std::sin(end));  // screen y grows downward
    // The derivative of outward by the angle: the tangent along which the arc was being drawn.
    const QPointF onward(-std::sin(end), -std::cos(end));
    const QPointF at = centre + radius * outward;
    const qreal head = side * 0.22;
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    painter.drawPolygon(QPolygonF({at + 1.6 * head * onward, at + head * outward - 0.2 * head * onward,
                                   at - head * outward - 0.2 * head * onward}));
    return arrow;
}

QIcon ResetIcon(const QColor& ink) {
    QIcon drawn;
    for (int side : {12, 16, 24, 32, 48}) drawn.addPixmap(DrawnResetArrow(side, ink));
    return QIcon::fromTheme("view-refresh", drawn);
}
