#pragma once

#include "worker/run_reporter.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

namespace alembra {

// Keeps what a worker reports, for tests to wait on and look at.
class RecordingReporter : public RunReporter {
public:
    void report(RunEvent event) override {
        {
            std::lock_guard lock(mutex_);
            events_.push_back(std::move(event));
        }
        changed_.notify_all();
    }
    void request_stop() override {
        {
            std::lock_guard lock(mutex_);
            if (!stopped_after_) stopped_after_ = events_.size();
            ++stop_requests_;
        }
        changed_.notify_all();
    }

    std::vector<RunEvent> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // Only those that show a line in the activity log: not the status and count changes.
    std::vector<RunEvent> logged() const {
        std::vector<RunEvent> lines;
        for (RunEvent& e : events())
            if (e.kind != RunEvent::listening && e.kind != RunEvent::waiting) lines.push_back(std::move(e));
        return lines;
    }
    int stop_requests() const {
        std::lock_guard lock(mutex_);
        return stop_requests_;
    }
    // How many events came before the first stop request; none while there was none.
    std::optional<std::size_t> stopped_after() const {
        std::lock_guard lock(mutex_);
        return stopped_after_;
    }

    // Waits until count events satisfy pred; false on time-out.
    template <class Pred>
    bool wait_until(Pred pred, std::size_t count = 1, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] {
            std::size_t seen = 0;
            for (const RunEvent& e : events_)
                if (pred(e)) ++seen;
            return seen >= count;
        });
    }
    bool wait_for(RunEvent::Kind kind, std::size_t count = 1,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return wait_until([&](const RunEvent& e) { return e.kind == kind; }, count, timeout);
    }
    bool wait_for(const RunEvent& exactly, std::size_t count = 1,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return wait_until([&](const RunEvent& e) { return e == exactly; }, count, timeout);
    }

    bool wait_for_stop(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return stop_requests_ > 0; });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<RunEvent> events_;
    int stop_requests_ = 0;
    std::optional<std::size_t> stopped_after_;
};

} // namespace alembra
