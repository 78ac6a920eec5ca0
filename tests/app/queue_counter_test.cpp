#include "app/queue_counter.h"
#include "delivery/sha256.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

using namespace alembra;

namespace {

using namespace std::chrono_literals;

const RunFlag RUNNING{true};

struct Counted {
    std::mutex mutex;
    std::condition_variable came;
    std::optional<QueueCounter::ByToken> counts;
    std::thread::id on;

    std::function<void(QueueCounter::ByToken)> receiver() {
        return [this](QueueCounter::ByToken got) {
            {
                std::lock_guard lock(mutex);
                counts = std::move(got);
                on = std::this_thread::get_id();
            }
            came.notify_all();
        };
    }
    bool wait() {
        std::unique_lock lock(mutex);
        return came.wait_for(lock, 10s, [&] { return counts.has_value(); });
    }
};

// What waits in a folder's state, counted on a thread of the counter's own, by token, without taking the folder.
TEST(QueueCounter, CountsWhatWaitsOffTheCallersThread) {
    TempDir states, journal, missing;
    const std::string hash = sha256_hex("il-token");
    auto sessions = std::make_shared<FolderSessions>(states.path(), std::filesystem::path());
    {
        const FolderSessions::Opened opened = sessions->open(journal.path());
        ASSERT_TRUE(opened.session);
        opened.session->store->add(
            RUNNING, std::nullopt,
            {{hash, {"2026-12-15T10:04:00", "Erba", 1}}, {hash, {"2026-12-15T10:05:00", "Erba", 2}}}, false);
    }
    QueueCounter counter(sessions);
    Counted counted;
    ASSERT_TRUE(counter.count(journal.path().string(), counted.receiver()));
    ASSERT_TRUE(counted.wait());
    EXPECT_EQ(*counted.counts, (QueueCounter::ByToken{{hash, 2}}));
    EXPECT_NE(counted.on, std::this_thread::get_id());

    Counted none;
    ASSERT_TRUE(counter.count((missing / "nessuna").string(), none.receiver()));
    ASSERT_TRUE(none.wait());
    EXPECT_TRUE(none.counts->empty());
}

} // namespace
