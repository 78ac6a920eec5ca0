#include "app/ui_reporter.h"

#include "app/local_agent_gui.h"

#include <QMetaObject>

void UiGate::post(std::function<void(AgentApp&)> work) {
    std::lock_guard lock(mutex_);
    if (!app_) return;
    // Queued on AgentApp: should it be destroyed before the closure runs, Qt drops the closure with it.
    QMetaObject::invokeMethod(
        app_, [app = app_, work = std::move(work)] { work(*app); }, Qt::QueuedConnection);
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
