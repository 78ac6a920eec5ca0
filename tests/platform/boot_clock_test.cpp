#include "platform/boot_clock.h"
#include "support/file_fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

using namespace alembra;
using namespace alembra::file_fixtures;

namespace fs = std::filesystem;

// The boot's name is what tells a crash of the program from a power cut: within one boot it never changes, also
// across the moment a second or a minute turns over.
TEST(BootSession, StaysTheSameWithinOneBoot) {
    const std::string first = boot_session();
    EXPECT_FALSE(first.empty());
    const auto second_turned = std::chrono::system_clock::now() + std::chrono::milliseconds(1100);
    while (std::chrono::system_clock::now() < second_turned) {
        ASSERT_EQ(boot_session(), first);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}
