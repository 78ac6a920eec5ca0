#pragma once

#include "collect/collect_endpoint.h"
#include "delivery/dispatch_timings.h"
#include "journal/follower_timings.h"

#include <chrono>

namespace alembra {

// How long the worker waits at each step; tests shorten them.
struct WatcherTimings : FollowerTimings, DispatchTimings {
    std::chrono::milliseconds check_timeout = CHECK_TIMEOUT;
};

} // namespace alembra
