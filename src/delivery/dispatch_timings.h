#pragma once

#include "collect/collect_endpoint.h"

#include <chrono>

namespace alembra {

struct DispatchTimings {
    std::chrono::milliseconds submit_timeout = SUBMIT_TIMEOUT;
    std::chrono::milliseconds first_resend_pause{1000};    // doubles while sending again keeps failing...
    std::chrono::milliseconds longest_resend_pause{60000}; // ...up to this
};

} // namespace alembra
