#include "delivery/resend_backoff.h"

#include <gtest/gtest.h>

#include <vector>

using namespace alembra;
using namespace std::chrono_literals;

namespace {

// A run of failures and successes, and the pause that each failure sets before the next try.
TEST(ResendBackoff, DoublesUpToTheLongestAndStartsOverAfterSuccess) {
    struct Step {
        bool failure;
        std::chrono::seconds pause; // with a failure: from it to the next try
    };
    const std::vector<Step> steps = {
        {true, 1s},  {true, 2s},  {true, 4s}, {true, 8s}, {true, 16s}, {true, 32s}, {true, 60s},
        {true, 60s}, {false, 0s}, {true, 1s}, {true, 2s}, {false, 0s}, {false, 0s}, {true, 1s},
    };
    ResendBackoff backoff(1s, 60s);
    auto now = ResendBackoff::Clock::time_point{} + 1000h;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (!steps[i].failure) {
            backoff.succeeded();
            EXPECT_TRUE(backoff.due(now)) << "step " << i;
            continue;
        }
        backoff.failed(now);
        EXPECT_FALSE(backoff.due(now + steps[i].pause - 1ms)) << "step " << i;
        EXPECT_TRUE(backoff.due(now + steps[i].pause)) << "step " << i;
        now += steps[i].pause;
    }
}

TEST(ResendBackoff, NothingIsDueBeforeTheFirstFailure) {
    const ResendBackoff backoff(1s, 60s);
    EXPECT_TRUE(backoff.due(ResendBackoff::Clock::now()));
}

} // namespace
