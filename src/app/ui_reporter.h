#pragma once

#include "platform/run_flag.h"
#include "worker/run_reporter.h"

#include <atomic>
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
    explicit UiGate(AgentApp* app) : app_(app) {}
    void post(std::function<void(AgentApp&)> work);
    // On the UI thread: runs what was posted so far, in order, a slice of a few milliseconds at a time.
    void run_posted(AgentApp& app);
    void close();

private:
    std::mutex mutex_; // keeps AgentApp alive while a post is being queued, and guards the queue
    AgentApp* app_;
    std::deque<std::function<void(AgentApp&)>> posted_;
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
