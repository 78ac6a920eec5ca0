/*
 * Records what a worker reports and lets a test block until the events it expects have come. The
 * worker's thread calls report and request_stop, which change the record under one mutex and then
 * wake the waiters. The waits for events all go through wait_until, which counts matches in the
 * whole record. fact_in hides from callers whether a fact sits directly in a RunEvent or nested in
 * its DeliveryFact.
 */
#pragma once

#include "worker/run_reporter.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

namespace alembra {

// The general form is only declared, so a second argument that is no std::variant fails to
// compile.
template <class Fact, class Variant> struct IsAlternative;
template <class Fact, class... Alternatives>
struct IsAlternative<Fact, std::variant<Alternatives...>> : std::disjunction<std::is_same<Fact, Alternatives>...> {};

// The fact of type Fact that event carries, whichever layer told it; nullptr when it carries another.
template <class Fact> const Fact* fact_in(const RunEvent& event) {
    // Chosen at compile time because std::get_if does not compile for a type the variant lacks; a
    // delivery fact takes two lookups, one per variant.
    if constexpr (IsAlternative<Fact, DeliveryFact>::value) {
        const auto* delivery = std::get_if<DeliveryFact>(&event);
        return delivery ? std::get_if<Fact>(delivery) : nullptr;
    } else {
        return std::get_if<Fact>(&event);
    }
}

template <class Fact> bool is(const RunEvent& event) {
    return fact_in<Fact>(event) != nullptr;
}

inline bool is_notice(const RunEvent& event, FollowerNotice::Kind kind) {
    const auto* notice = fact_in<FollowerNotice>(event);
    return notice && notice->kind == kind;
}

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
            // Only the first request sets the mark: after two events it holds 2, so events 0 and 1
            // came before the stop. A stop before any event gives 0, which still differs from no
            // value.
            if (!stopped_after_) stopped_after_ = events_.size();
            ++stop_requests_;
        }
        changed_.notify_all();
    }

    std::vector<RunEvent> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // Only those that show a line in the activity log: not the status and count changes alone.
    std::vector<RunEvent> logged() const {
        std::vector<RunEvent> lines;
        // events() returns a copy, so moving elements out of it leaves the record intact.
        for (RunEvent& e : events())
            if (const auto* queue = fact_in<ResendQueue>(e); !is<Listening>(e) && (!queue || queue->grew))
                lines.push_back(std::move(e));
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
        // Each check recounts from the first event, so events reported before the call count too:
        // after one Delivered has been seen, waiting for the next takes count 2. pred runs with
        // mutex_ held and must not call this reporter's methods, which lock it again.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] {
            std::size_t seen = 0;
            for (const RunEvent& e : events_)
                if (pred(e)) ++seen;
            return seen >= count;
        });
    }
    template <class Fact>
    bool wait_for(std::size_t count = 1, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return wait_until([](const RunEvent& e) { return is<Fact>(e); }, count, timeout);
    }
    bool wait_for(FollowerNotice::Kind kind, std::size_t count = 1,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return wait_until([&](const RunEvent& e) { return is_notice(e, kind); }, count, timeout);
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
