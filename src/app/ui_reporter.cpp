#include "app/ui_reporter.h"

#include "app/local_agent_gui.h"
#include "app/run_event_text.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QTimer>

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
    show_held(); // a count of repeats shows before what came after them
    repeats_.reset();
    queue(std::move(work));
}

void UiGate::post_repeatable(const SharedRunFlag& run, RepeatKind kind, Presentation::Line line) {
    std::lock_guard lock(mutex_);
    if (!app_) return;
    const Clock::time_point now = Clock::now();
    if (repeats_ && repeats_->run == run.get() && repeats_->kind == kind &&
        now - repeats_->since < REPEATS_MERGED_FOR) {
        repeats_->last = std::move(line);
        if (++repeats_->held == 1)
            QMetaObject::invokeMethod(
                app_,
                [this, generation = repeats_started_, after = repeats_->since + REPEATS_MERGED_FOR - now] {
                    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(after);
                    QTimer::singleShot(wait, app_, [this, generation] { show_held_when_due(generation); });
                },
                Qt::QueuedConnection);
        return;
    }
    show_held();
    repeats_ = Repeats{run.get(), kind, now};
    ++repeats_started_;
    queue([line = std::move(line)](AgentApp& app) { app._log(QString::fromStdString(line.text), line.tag); });
}

void UiGate::queue(std::function<void(AgentApp&)> work) {
    posted_.push_back(std::move(work));
    if (posted_.size() == 1) QMetaObject::invokeMethod(app_, &AgentApp::take_reports, Qt::QueuedConnection);
}

// Under the mutex.
void UiGate::show_held() {
    if (!repeats_ || repeats_->held == 0) return;
    queue([line = repeated_line(repeats_->last, repeats_->held)](AgentApp& app) {
        app._log(QString::fromStdString(line.text), line.tag);
    });
    repeats_->held = 0;
}

// On the UI thread, once the while of the repeats that began as generation is over: what it held shows, and the
// next line of that kind shows on its own again.
void UiGate::show_held_when_due(std::uint64_t generation) {
    std::lock_guard lock(mutex_);
    if (!app_ || !repeats_ || repeats_started_ != generation) return;
    show_held();
    repeats_.reset();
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
    Presentation shown = present(event);
    if (const std::optional<RepeatKind> kind = repeat_kind(event); kind && shown.line) {
        gate_->post_repeatable(run_, *kind, std::move(*shown.line));
        return;
    }
    gate_->post([run = run_, shown = std::move(shown)](AgentApp& app) {
        if (shown.line) app._log(QString::fromStdString(shown.line->text), shown.line->tag);
        if (shown.next_line) app._log(QString::fromStdString(shown.next_line->text), shown.next_line->tag);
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
