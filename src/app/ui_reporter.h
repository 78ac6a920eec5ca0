#pragma once

#include "app/run_event_text.h"
#include "app/run_window.h"
#include "platform/run_flag.h"
#include "platform/thread_guard.h"
#include "worker/run_reporter.h"

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QObject;

namespace alembra {

// The way from worker threads into the UI thread. Posts queue closures, in order, which run on the thread of the
// context object (the window); once the gate is closed (the window is going away), posts are dropped and nothing
// queued runs any more, so a closure may use the window it was posted for.
class UiGate {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds REPEATS_MERGED_FOR{1000};

    explicit UiGate(QObject* context) : context_(context) {}
    void post(std::function<void()> work);
    // A run's log line of a kind that can come by the thousand: within REPEATS_MERGED_FOR of the last one of its
    // kind shown, it is counted instead, and the count shows as one line when that while is over or before the next
    // line of another kind, whichever comes first.
    void post_repeatable(RunWindow& window, const SharedRunFlag& run, RepeatKind kind, Presentation::Line line);
    void close();

private:
    struct Repeats {
        RunWindow* window = nullptr;
        SharedRunFlag run;
        RepeatKind kind{};
        Clock::time_point since{};
        Presentation::Line last{};
        std::uint64_t held = 0;
    };
    void queue(std::function<void()> work);
    void show_held();
    void show_held_when_due(std::uint64_t generation);
    // On the UI thread: runs what was posted so far, in order, a slice of a few milliseconds at a time.
    void run_posted();

    ThreadGuard ui_thread_;
    std::mutex mutex_; // keeps the context alive while a post is being queued, and guards the queue
    QObject* context_;
    std::deque<std::function<void()>> posted_;
    std::optional<Repeats> repeats_;    // the kind of the last line queued, when it is one that can repeat
    std::uint64_t repeats_started_ = 0; // counts the whiles of repeats, so that a late timer finds its own gone
};

// A worker's reports, worded on the worker's thread and shown by the window the gate leads to.
class UiReporter : public RunReporter {
public:
    UiReporter(std::shared_ptr<UiGate> gate, RunWindow& window, SharedRunFlag run)
        : gate_(std::move(gate)), window_(&window), run_(std::move(run)) {}

    void report(RunEvent event) override;
    void request_stop() override;

private:
    std::shared_ptr<UiGate> gate_;
    RunWindow* window_; // used only by what the gate runs, while it is open
    SharedRunFlag run_;
};

} // namespace alembra
