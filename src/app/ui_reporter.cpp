#include "app/ui_reporter.h"

#include "app/local_agent_gui.h"

#include <QMetaObject>

namespace alembra {

void UiGate::post(std::function<void(AgentApp&)> work) {
    std::lock_guard lock(mutex_);
    if (!app_) return;
    // Queued on AgentApp: should it be destroyed before the closure runs, Qt drops the closure with it.
    // The gate's mutex, taken again on the UI thread, orders the closure's making before its use in a way that
    // ThreadSanitizer sees too: Qt's event queue locks with its own futex-based mutex, which it cannot see. The
    // gate lives as long as AgentApp, which the closure cannot outlive.
    QMetaObject::invokeMethod(
        app_,
        [this, app = app_, work = std::move(work)] {
            { std::lock_guard handed_over(mutex_); }
            work(*app);
        },
        Qt::QueuedConnection);
}

void UiGate::close() {
    std::lock_guard lock(mutex_);
    app_ = nullptr;
}

void UiReporter::_log(std::string message, LogTag tag) {
    gate_->post([message = std::move(message), tag](AgentApp& app) { app._log(QString::fromStdString(message), tag); });
}

void UiReporter::_set_status(std::string text, std::string colour) {
    gate_->post([run = run_, text = std::move(text), colour = std::move(colour)](AgentApp& app) {
        if (app.is_current(run)) app._set_status(QString::fromStdString(text), QString::fromStdString(colour));
    });
}

void UiReporter::listening() {
    gate_->post([run = run_](AgentApp& app) {
        if (app.is_current(run)) app.listening_began();
    });
}

void UiReporter::queued(std::size_t waiting) {
    gate_->post([run = run_, waiting](AgentApp& app) {
        if (app.is_current(run)) app.show_queued(waiting);
    });
}

void UiReporter::request_stop() {
    gate_->post([run = run_](AgentApp& app) {
        if (app.is_current(run)) app._stop();
    });
}

} // namespace alembra
