#include "app/ui_reporter.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QObject>
#include <QTimer>

namespace alembra {

namespace {

constexpr qint64 REPORTS_SLICE_MS = 5;

Presentation only_line(Presentation::Line line) {
    return {.line = std::move(line)};
}

} // namespace

// The work itself waits in the gate's queue, under the gate's mutex, and Qt's event carries only the call that
// takes it: nothing a worker wrote is read on the UI thread without that mutex, so the handover is ordered in a
// way ThreadSanitizer sees too (Qt's event queue locks with a futex-based mutex that it cannot see). Should the
// context be destroyed before the event runs, Qt drops the event with it.
void UiGate::post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    if (!context_) return;
    show_held(); // a count of repeats shows before what came after them
    repeats_.reset();
    queue(std::move(work));
}

void UiGate::post_repeatable(RunWindow& window, const SharedRunFlag& run, RepeatKind kind, Presentation::Line line) {
    std::lock_guard lock(mutex_);
    if (!context_) return;
    const Clock::time_point now = Clock::now();
    if (repeats_ && repeats_->run == run && repeats_->kind == kind && now - repeats_->since < REPEATS_MERGED_FOR) {
        repeats_->last = std::move(line);
        if (++repeats_->held == 1)
            QMetaObject::invokeMethod(
                context_,
                [this, generation = repeats_started_, after = repeats_->since + REPEATS_MERGED_FOR - now] {
                    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(after);
                    QTimer::singleShot(wait, context_, [this, generation] { show_held_when_due(generation); });
                },
                Qt::QueuedConnection);
        return;
    }
    show_held();
    repeats_ = Repeats{&window, run, kind, now};
    ++repeats_started_;
    queue([&window, run, shown = only_line(std::move(line))] { window.show_report(run, shown); });
}

void UiGate::queue(std::function<void()> work) {
    posted_.push_back(std::move(work));
    if (posted_.size() == 1)
        QMetaObject::invokeMethod(
            context_, [this] { run_posted(); }, Qt::QueuedConnection);
}

// Under the mutex.
void UiGate::show_held() {
    if (!repeats_ || repeats_->held == 0) return;
    queue([window = repeats_->window, run = repeats_->run,
           shown = only_line(repeated_line(repeats_->last, repeats_->held))] { window->show_report(run, shown); });
    repeats_->held = 0;
}

// On the UI thread, once the while of the repeats that began as generation is over: what it held shows, and the
// next line of that kind shows on its own again.
void UiGate::show_held_when_due(std::uint64_t generation) {
    std::lock_guard lock(mutex_);
    if (!context_ || !repeats_ || repeats_started_ != generation) return;
    show_held();
    repeats_.reset();
}

// A burst of reports runs a few milliseconds at a time, the rest after whatever else waits on the UI thread: run all
// at once, thousands of log lines would hold the window still for seconds.
void UiGate::run_posted() {
    ui_thread_.check();
    QElapsedTimer running;
    running.start();
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(mutex_);
            if (posted_.empty()) return;
            if (running.elapsed() >= REPORTS_SLICE_MS) {
                QMetaObject::invokeMethod(
                    context_, [this] { run_posted(); }, Qt::QueuedConnection);
                return;
            }
            work = std::move(posted_.front());
            posted_.pop_front();
        }
        work();
    }
}

void UiGate::close() {
    std::lock_guard lock(mutex_);
    context_ = nullptr;
    posted_.clear();
    repeats_.reset();
}

void UiReporter::report(RunEvent event) {
    Presentation shown = present(event);
    if (const std::optional<RepeatKind> kind = repeat_kind(event); kind && shown.line) {
        gate_->post_repeatable(*window_, run_, *kind, std::move(*shown.line));
        return;
    }
    gate_->post([window = window_, run = run_, shown = std::move(shown)] { window->show_report(run, shown); });
}

void UiReporter::request_stop() {
    gate_->post([window = window_, run = run_] { window->stop_run(run); });
}

} // namespace alembra
