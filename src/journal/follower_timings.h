#pragma once

#include <chrono>

namespace alembra {

// How long the follower waits at each step; tests shorten them.
struct FollowerTimings {
    std::chrono::milliseconds idle_poll{300};           // at the end of the file
    std::chrono::milliseconds missing_step{500};        // while the day's file is missing...
    int missing_steps = 20;                             // ...this many steps between waiting lines
    std::chrono::milliseconds read_failure_pause{3000}; // after a failed open or read
    std::chrono::milliseconds other_day_poll{3000};     // the other days' files (yesterday's after midnight)
    std::chrono::milliseconds path_look{3000};          // the day's file's path, during a long read
};

} // namespace alembra
