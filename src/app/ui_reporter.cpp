#include "app/ui_reporter.h"

#include "app/local_agent_gui.h"
#include "app/run_event_text.h"

#include <QElapsedTimer>
#include <QMetaObject>

namespace alembra {

namespace {

constexpr qint64 REPORTS_SLICE_MS = 5;

} // namespace

// The work itself waits in the gate's queue, under the gate's mutex, and Qt's event carries only which member of
// AgentApp takes it: nothing a worker wrote is read on the UI thread without that mutex, so the handover is ordered
// in a way ThreadSanitizer sees too (Qt's event queue locks with a futex-based mutex that it cannot see). Should
// AgentApp be destroyed before the event runs, Qt drops the event with it.
void UiGate::post(std::function<void(AgentApp&)> work) {
    std::lock_guard lock(mutex_);
    if (!app_) return;
    posted_.push_back(std::move(work));
    if (posted_.size() == 1) QMetaObject::invokeMethod(app_, &AgentApp::take_reports, Qt::QueuedConnection);
}

// A burst of reports runs a few milliseconds at a time, the rest after whatever else waits on the UI thread: run all
// at once, thousands of log lines would hold the window still for seconds.
void UiGate::run_posted(AgentApp& app) {
    QElapsedTimer running;
    running.start();
    for (;;) {
        std::function<void(AgentApp&)> work;
        {
            std::lock_guard lock(mutex_);
            if (posted_.empty()) return;
            if (running.elapsed() >= REPORTS_SLICE_MS) {
                QMetaObject::invokeMethod(app_, &AgentApp::take_reports, Qt::QueuedConnection);
                return;
            }
            work = std::move(posted_.front());
            posted_.pop_front();
        }
        work(app);
    }
}

void UiGate::close() {
    std::lock_guard lock(mutex_);
    app_ = nullptr;
    posted_.clear();
}

void UiReporter::report(RunEvent event) {
    gate_->post([run = run_, shown = present(event)](AgentApp& app) {
        if (shown.line) app._log(QString::fromStdString(shown.line->text), shown.line->tag);
        if (!app.is_current(run)) return;
        if (shown.status)
            app._set_status(QString::fromStdString(shown.status->text), QString::fromStdString(shown.status->colour));
        if (shown.listening) app.listening_began();
        if (shown.queue_length) app.show_queued(static_cast<std::size_t>(*shown.queue_length));
    });
}

void UiReporter::request_stop() {
    gate_->post([run = run_](AgentApp& app) {
        if (app.is_current(run)) app._stop();
    });
}

} // namespace alembra
