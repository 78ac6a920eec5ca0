#pragma once

#include "app/run_event_text.h"
#include "platform/run_flag.h"
#include "worker/run_reporter.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace alembra {

class AgentApp;

// The way from worker threads into the UI thread. Posts queue closures, in order, which AgentApp runs on its
// thread (take_reports); once AgentApp closes the gate (it is going away), posts are dropped.
class UiGate {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds REPEATS_MERGED_FOR{1000};

    explicit UiGate(AgentApp* app) : app_(app) {}
    void post(std::function<void(AgentApp&)> work);
    // A run's log line of a kind that can come by the thousand: within REPEATS_MERGED_FOR of the last one of its
    // kind shown, it is counted instead, and the count shows as one line when that while is over or before the next
    // line of another kind, whichever comes first.
    void post_repeatable(const SharedRunFlag& run, RepeatKind kind, Presentation::Line line);
    // On the UI thread: runs what was posted so far, in order, a slice of a few milliseconds at a time.
    void run_posted(AgentApp& app);
    void close();

private:
    struct Repeats {
        const void* run = nullptr;
        RepeatKind kind{};
        Clock::time_point since{};
        Presentation::Line last{};
        std::uint64_t held = 0;
    };
    void queue(std::function<void(AgentApp&)> work);
    void show_held();
    void show_held_when_due(std::uint64_t generation);

    std::mutex mutex_; // keeps AgentApp alive while a post is being queued, and guards the queue
    AgentApp* app_;
    std::deque<std::function<void(AgentApp&)>> posted_;
    std::optional<Repeats> repeats_;    // the kind of the last line queued, when it is one that can repeat
    std::uint64_t repeats_started_ = 0; // counts the whiles of repeats, so that a late timer finds its own gone
};

// A worker's reports, shown as the window shows them (worded on the worker's thread). Log lines always show; the
// rest only while the worker's run is still the current one.
class UiReporter : public RunReporter {
public:
    UiReporter(std::shared_ptr<UiGate> gate, SharedRunFlag run) : gate_(std::move(gate)), run_(std::move(run)) {}

    void report(RunEvent event) override;
    void request_stop() override;

private:
    std::shared_ptr<UiGate> gate_;
    SharedRunFlag run_;
};

} // namespace alembra
