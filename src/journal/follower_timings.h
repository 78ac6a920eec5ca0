#pragma once

#include <chrono>

namespace alembra {

// How long the follower waits at each step; tests shorten them.
struct FollowerTimings {
    std::chrono::milliseconds idle_poll{300};           // between looks at the files being read
    std::chrono::milliseconds missing_step{500};        // while the day's file is missing...
    int missing_steps = 20;                             // ...this many steps between waiting lines
    std::chrono::milliseconds read_failure_pause{3000}; // after a failed open or read
    std::chrono::milliseconds folder_poll{1000};        // between listings of the folder's day files
    std::chrono::milliseconds path_look{3000};          // a file's path, during a long read
    // A past day's file that got nothing for this long is let go, and taken up again when it grows.
    std::chrono::milliseconds quiet_close{std::chrono::hours(2)};
};

} // namespace alembra
