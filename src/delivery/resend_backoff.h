#pragma once

#include <algorithm>
#include <chrono>

namespace alembra {

// When to send again what certainly did not arrive: the first pause after a failure, doubling with every failure
// after it up to the longest, and back to the first once a gathering arrives.
class ResendBackoff {
public:
    using Clock = std::chrono::steady_clock;

    ResendBackoff(std::chrono::milliseconds first, std::chrono::milliseconds longest)
        : first_(first), longest_(longest), pause_(first) {}

    // Sending failed at now: the next try is due one pause later (or as late as the service asked, up to the
    // longest pause), and the pause after that is twice as long.
    void failed(Clock::time_point now, std::chrono::milliseconds asked = std::chrono::milliseconds(0)) {
        due_ = now + std::min(std::max(pause_, asked), longest_);
        pause_ = std::min(pause_ * 2, longest_);
    }
    // A gathering arrived: what waits may go at once, and the next failure waits the first pause again.
    void succeeded() {
        due_ = {};
        pause_ = first_;
    }
    bool due(Clock::time_point now) const { return now >= due_; }
    Clock::time_point due_at() const { return due_; }

private:
    std::chrono::milliseconds first_, longest_, pause_;
    Clock::time_point due_{};
};

} // namespace alembra
