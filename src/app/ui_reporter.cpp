#include "app/ui_reporter.h"

#include "app/local_agent_gui.h"

#include <QMetaObject>

namespace alembra {

// The work itself waits in the gate's queue, under the gate's mutex, and Qt's event carries only the name of the
// slot that takes it: nothing a worker wrote is read on the UI thread without that mutex, so the handover is ordered
// in a way ThreadSanitizer sees too (Qt's event queue locks with a futex-based mutex that it cannot see). Should
// AgentApp be destroyed before the slot runs, Qt drops the event with it.
void UiGate::post(std::function<void(AgentApp&)> work) {
    std::lock_guard lock(mutex_);
    if (!app_) return;
    waiting_.push_back(std::move(work));
    if (waiting_.size() == 1) QMetaObject::invokeMethod(app_, "take_reports", Qt::QueuedConnection);
}

void UiGate::run_waiting(AgentApp& app) {
    std::deque<std::function<void(AgentApp&)>> taken;
    {
        std::lock_guard lock(mutex_);
        taken.swap(waiting_);
    }
    for (auto& work : taken)
        work(app);
}

void UiGate::close() {
    std::lock_guard lock(mutex_);
    app_ = nullptr;
    waiting_.clear();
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
