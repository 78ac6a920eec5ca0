#include "app/owned_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

using namespace alembra;

namespace {

using namespace std::chrono_literals;

// What a body saw, shared with the test: the body may outlive its owner.
struct Seen {
    std::promise<void> release;     // the body hangs until the test sets it, as a look at a hung share does
    std::promise<bool> stop_asked;  // whether the body saw the stop request once released
    std::promise<std::string> name; // the thread's name as the system shows it
};

OwnedThread hanging(std::string name, const std::shared_ptr<Seen>& seen) {
    return OwnedThread(std::move(name), [seen, release = seen->release.get_future()](std::stop_token stop) mutable {
        char shown[64] = {};
        pthread_getname_np(pthread_self(), shown, sizeof shown);
        seen->name.set_value(shown);
        release.wait();
        seen->stop_asked.set_value(stop.stop_requested());
    });
}

// The owner's end never waits for a body that hangs, and asks it to stop; the body ends by itself later, holding
// only what it shares.
TEST(OwnedThread, LettingGoNeverWaitsForAHangingBodyAndAsksItToStop) {
    for (const bool by_assignment : {false, true}) {
        SCOPED_TRACE(by_assignment ? "replaced by another" : "destroyed");
        auto seen = std::make_shared<Seen>();
        auto stop_asked = seen->stop_asked.get_future();
        {
            OwnedThread owner = hanging("alembra-folder", seen);
            EXPECT_EQ(seen->name.get_future().get(), "alembra-folder");
            EXPECT_TRUE(owner.running());
            if (by_assignment) {
                owner = OwnedThread("alembra-next", [](std::stop_token) {});
                EXPECT_EQ(stop_asked.wait_for(0s), std::future_status::timeout); // still hanging, let go
            }
        } // the body still hangs here: had the owner waited for it, this would never be reached
        EXPECT_EQ(stop_asked.wait_for(0s), std::future_status::timeout);
        seen->release.set_value();
        EXPECT_TRUE(stop_asked.get());
    }
}

TEST(OwnedThread, KnowsWhenItsBodyHasEndedAndPassesTheStopRequest) {
    auto seen = std::make_shared<Seen>();
    auto stop_asked = seen->stop_asked.get_future();
    OwnedThread owner = hanging("alembra-queue", seen);
    owner.request_stop();
    seen->release.set_value();
    EXPECT_TRUE(stop_asked.get());
    for (int i = 0; i < 1000 && owner.running(); ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(owner.running());
    EXPECT_FALSE(OwnedThread().running());
}

} // namespace
