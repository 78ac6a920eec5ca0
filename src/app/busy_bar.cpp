/*
 * Slides a block back and forth in a thin frame while a timer runs. Each tick moves step_ by one
 * and asks for a repaint, and paintEvent works out the block's place from step_.
 */
#include "app/busy_bar.h"

#include "app/theme.h"

#include <QPainter>

namespace alembra {

BusyBar::BusyBar(QWidget* parent) : QWidget(parent) {
    setFixedHeight(10);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    timer_.setInterval(STEP_MS);
    connect(&timer_, &QTimer::timeout, this, &BusyBar::advance);
}

void BusyBar::start() {
    step_ = 0;
    direction_ = 1;
    timer_.start();
    update();
}

void BusyBar::stop() {
    timer_.stop();
    update();
}

void BusyBar::advance() {
    // Turns before leaving 0 to STEPS: from 100 going up, the next step is 99.
    if (step_ + direction_ < 0 || step_ + direction_ > STEPS) direction_ = -direction_;
    step_ += direction_;
    update();
}

void BusyBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    painter.fillRect(rect(), QColor(theme::BG3));
    painter.setPen(QColor(theme::FIELD_BORDER));
    painter.drawRect(frame);
    if (!animated()) return;
    const int inner = width() - 2;
    const int block = std::max(inner / 5, 1);
    // At width 400, inner is 398 and block 79, so x runs from 1 to 320 and the block ends at pixel
    // 398, inside the frame.
    const int x = 1 + (inner - block) * step_ / STEPS;
    painter.fillRect(QRect(x, 1, block, height() - 2), QColor(theme::GOLD));
}

} // namespace alembra
