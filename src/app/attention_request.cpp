/*
 * Asks for the player's attention at most once per spell of inactivity: failure_shown sets asked_,
 * and an activation clears it, whether the event filter sees it or the next failure finds the
 * window active.
 */
#include "app/attention_request.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace alembra {

void AttentionRequest::ask_the_system(QWidget& window) {
    QApplication::alert(&window, 0);
}

AttentionRequest::AttentionRequest(QWidget& window, Ask ask) : window_(window), ask_(std::move(ask)) {
    window_.installEventFilter(this);
}

void AttentionRequest::failure_shown() {
    if (window_active()) {
        asked_ = false;
        return;
    }
    if (asked_ || !window_.isVisible()) return;
    asked_ = true;
    ask_(window_);
}

bool AttentionRequest::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window_ && event->type() == QEvent::WindowActivate) asked_ = false;
    return false;
}

bool AttentionRequest::window_active() const {
    // Climbs through the parents, so an active dialog of the window counts as the window.
    for (const QWidget* active = QApplication::activeWindow(); active; active = active->parentWidget())
        if (active == &window_) return true;
    return false;
}

} // namespace alembra
