#include "delivery/delivery_store.h"
#include "delivery/sha256.h"
#include "platform/boot_clock.h"
#include "platform/durable_files.h"
#include "platform/file_outcome.h"
#include "support/delivery_fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

using namespace alembra;
using namespace alembra::delivery_fixtures;

namespace {

// A burst goes on its way one window at a time: a power cut while it is sent can leave at most one window unknown;
// the rest certainly did not leave and waits.
TEST(DeliveryStore, APowerCutInABurstLeavesAtMostOneWindowUnknown) {
    TempDir dir;
    const auto file = dir / "state.json";
    const auto cut = dir / "cut.json";
    DeliveryStore store(file);
    std::vector<OwnedEvent> burst;
    for (int i = 0; i < 200; ++i)
        burst.push_back(waiting(std::string("r").append(std::to_string(i))));
    auto added = store.add(RUNNING, std::nullopt, burst, true, 64);
    ASSERT_TRUE(added.batch);
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(added.batch->next());
        added.batch->done();
    }
    std::filesystem::copy_file(file, cut); // flushed: the read and its window; the ten outcomes may be lost
    added.batch.reset();

    DeliveryState after_cut = *read_delivery_state(cut);
    after_cut.boot = "another boot";
    ASSERT_TRUE(replace_file_contents(cut, state_records(after_cut)));
    DeliveryStore again(cut);
    EXPECT_LE(again.take_interrupted().size(), 64u);
    EXPECT_GE(again.waiting_count("hash"), 136u);
}

// A batch always ends what it took: waiting again puts the failed one and the rest back first in line, and a batch
// dropped midway gives up the one handed out (it may have arrived) and puts back the ones never handed out.
TEST(DeliveryStore, ABatchAlwaysEndsWhatItTook) {
    TempDir dir;
    const auto file = dir / "state.json";
    DeliveryStore store(file);
    {
        auto added = store.add(RUNNING, std::nullopt, {waiting("a"), waiting("b"), waiting("c")}, true);
        ASSERT_TRUE(added.batch);
        EXPECT_EQ(waiting_in(file), (std::vector<std::string>{"a (on its way)", "b (on its way)", "c (on its way)"}));
        ASSERT_EQ(added.batch->next()->event.reagent, "a");
        added.batch->done();
        ASSERT_EQ(added.batch->next()->event.reagent, "b");
        EXPECT_EQ(added.batch->wait_again(), 2u);
    }
    EXPECT_EQ(waiting_in(file), (std::vector<std::string>{"b", "c"}));
    // Newer ones go behind those that wait, whatever the caller asks.
    EXPECT_FALSE(store.add(RUNNING, std::nullopt, {waiting("d")}, true).batch);
    {
        auto batch = store.take_waiting(RUNNING, "hash", 2);
        ASSERT_TRUE(batch);
        ASSERT_EQ(batch->next()->event.reagent, "b");
    } // dropped with "b" handed out and "c" not
    EXPECT_EQ(waiting_in(file), (std::vector<std::string>{"c", "d"}));
    auto rest = store.take_waiting(RUNNING, "hash", 10);
    ASSERT_TRUE(rest);
    send_all(*rest);
    EXPECT_TRUE(waiting_in(file).empty());
}

TEST(DeliveryStore, AStoppedRunChangesNothing) {
    TempDir dir;
    const auto file = dir / "state.json";
    DeliveryStore store(file);
    const RunFlag stopped{false};
    const auto added = store.add(stopped, std::nullopt, {waiting("a")}, true);
    EXPECT_FALSE(added.batch);
    EXPECT_EQ(added.queued, 0u);
    EXPECT_FALSE(store.take_waiting(stopped, "hash", 1));
    store.save_position(stopped, SavedPosition{"hash", DAY1, 10, 1, 2});
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(store.waiting_count("hash"), 0u);
    EXPECT_TRUE(store.saved_positions().empty());
}

// What was read is the folder's: a new token goes on where the last run stopped. What waits under a token the
// service refused goes with the next token it accepts; what waits under another token that was never refused stays
// its own.
TEST(DeliveryStore, ANewTokenGoesOnWhereTheLastOneStopped) {
    TempDir dir;
    const auto file = dir / "state.json";
    {
        DeliveryStore store(file);
        store.save_position(RUNNING, SavedPosition{"old", DAY1, 10, 1, 2});
        store.add(RUNNING, std::nullopt, {waiting("refused", "old"), waiting("another's", "other")}, false);
        store.token_refused("old");
    }
    DeliveryStore store(file); // read back from the file
    ASSERT_EQ(store.saved_positions().size(), 1u);
    EXPECT_EQ(store.saved_positions().front().offset, 10u);
    EXPECT_EQ(store.waiting_count_for_others("new"), 2u);
    EXPECT_EQ(store.take_from_refused(RUNNING, "new"), 1u);
    EXPECT_EQ(store.waiting_count("new"), 1u);
    EXPECT_EQ(store.waiting_count("other"), 1u);
    EXPECT_EQ(store.waiting_count_for_others("new"), 1u);
    EXPECT_EQ(store.take_from_refused(RUNNING, "new"), 0u); // once
    auto batch = store.take_waiting(RUNNING, "new", 5);
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->next()->event.reagent, "refused");
    batch->done();
    EXPECT_FALSE(batch->next());
    batch.reset();
    const auto state = read_delivery_state(file);
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->refused.empty());
    ASSERT_EQ(state->gatherings.size(), 1u);
    EXPECT_EQ(state->gatherings.begin()->second.owned.token_hash, "other");
}

} // namespace
