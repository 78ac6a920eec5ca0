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

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#endif

using namespace alembra;
using namespace alembra::delivery_fixtures;

namespace {

// A change costs the same however much waits: one short record, and the file is rewritten only when it has grown
// to several times its state.
TEST(DeliveryStore, AChangeCostsTheSameHoweverMuchWaits) {
    TempDir dir;
    const auto file = dir / "state.json";
    DeliveryStore store(file);
    for (int i = 0; i < 3000; ++i) // appended, not "w" + ...: GCC 12 warns falsely of -Wrestrict on that at -O3
        store.add(RUNNING, std::nullopt, {waiting(std::string("w").append(std::to_string(i)))}, false);
    ASSERT_EQ(store.waiting_count("hash"), 3000u);
    const auto before = std::filesystem::file_size(file);
    store.save_position(RUNNING, SavedPosition{"hash", DAY1, 12345, 1, 2});
    const auto grown = std::filesystem::file_size(file) - before;
    EXPECT_LT(grown, 200u) << "a position change rewrote the waiting gatherings";

    for (std::uint64_t i = 1; i <= 40000; ++i)
        store.save_position(RUNNING, SavedPosition{"hash", DAY1, i, 1, 2});
    const auto state_size = state_records(*read_delivery_state(file)).size();
    EXPECT_LE(std::filesystem::file_size(file), std::max<std::uint64_t>(1024 * 1024, 4 * state_size) + 200);
    EXPECT_EQ(read_delivery_state(file)->positions.at(DAY1).offset, 40000u);
    EXPECT_EQ(read_delivery_state(file)->gatherings.size(), 3000u);
}

// A state too large to be written whole takes no new reads (the journal keeps them) but never stops sending, which
// alone makes it smaller; once it fits again it takes reads again, and the file reads back as it was at every step.
TEST(DeliveryStore, AFullStateRefusesNewReadsButKeepsSending) {
    TempDir dir;
    const auto file = dir / "state.json";
    constexpr std::uint64_t SMALL = 8 * 1024;
    std::size_t added = 0;
    {
        DeliveryStore store(file, std::nullopt, SMALL);
        while (!store.add(RUNNING, std::nullopt, {waiting("w")}, false).refused)
            ASSERT_LT(++added, 1000u) << "never refused";
    }
    EXPECT_GT(added, 10u);
    DeliveryStore store(file, std::nullopt, SMALL); // full at the start too: appended to, never rewritten
    EXPECT_EQ(store.waiting_count("hash"), added);
    EXPECT_TRUE(store.add(RUNNING, std::nullopt, {waiting("refused")}, true).refused);
    std::size_t sent = 0;
    while (store.add(RUNNING, std::nullopt, {waiting("taken again")}, false).refused) {
        auto batch = store.take_waiting(RUNNING, "hash", 8);
        ASSERT_TRUE(batch) << "sending stopped after " << sent;
        while (batch->next()) {
            batch->done();
            ++sent;
        }
        ASSERT_FALSE(store.write_error()) << store.write_error()->error;
    }
    EXPECT_GT(sent, 0u);
    EXPECT_EQ(waiting_in(file).size(), added - sent + 1);
    EXPECT_EQ(waiting_in(file).back(), "taken again");
}

// Kept in memory only, as tests and benchmarks keep it, a state that has filled up takes reads again once sending
// has made room, as one in a file does.
TEST(DeliveryStore, AFullStateInMemoryTakesReadsAgainOnceSendingMadeRoom) {
    constexpr std::uint64_t SMALL = 8 * 1024;
    DeliveryStore store({}, std::nullopt, SMALL);
    std::size_t added = 0;
    while (!store.add(RUNNING, std::nullopt, {waiting("w")}, false).refused)
        ASSERT_LT(++added, 1000u) << "never refused";
    EXPECT_GT(added, 10u);
    std::size_t sent = 0;
    while (store.add(RUNNING, std::nullopt, {waiting("taken again")}, false).refused) {
        auto batch = store.take_waiting(RUNNING, "hash", 8);
        ASSERT_TRUE(batch) << "refused with nothing left to send, after " << sent;
        while (batch->next()) {
            batch->done();
            ++sent;
        }
    }
    EXPECT_FALSE(store.write_error());
    EXPECT_EQ(store.waiting_count("hash"), added - sent + 1);
}

#ifndef _WIN32
// The disk full (a file size limit here): nothing is sent, the gatherings wait in memory, and once writing works
// again the whole state is written and the file holds them all.
TEST(DeliveryStore, WhenTheStateCannotBeWrittenNothingIsSent) {
    TempDir dir;
    const auto file = dir / "state.json";
    DeliveryStore store(file);
    ASSERT_EQ(store.add(RUNNING, std::nullopt, {waiting("a")}, false).queued, 1u);
    {
        auto batch = store.take_waiting(RUNNING, "hash", 1);
        ASSERT_TRUE(batch);
        send_all(*batch);
    }

    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tight = old;
    tight.rlim_cur = std::filesystem::file_size(file);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    const auto full = store.add(RUNNING, std::nullopt, {waiting("b"), waiting("c")}, true);
    const auto still_full = store.take_waiting(RUNNING, "hash", 5);
    const bool again_while_full = store.write_again();
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    std::signal(SIGXFSZ, previous_handler);

    EXPECT_FALSE(full.batch);
    EXPECT_EQ(full.queued, 2u);
    EXPECT_FALSE(still_full);
    EXPECT_FALSE(again_while_full);
    EXPECT_TRUE(store.write_error());
    ASSERT_TRUE(store.write_again());
    EXPECT_FALSE(store.write_error());
    EXPECT_EQ(waiting_in(file), (std::vector<std::string>{"b", "c"}));
}
#endif

#ifndef _WIN32
// Windows refuses to remove a folder that holds an open file: the state file is held open
// The state's folder deleted or replaced while the program runs: the next flush sees that the file at the state's
// path is no longer the one it wrote and writes the whole state there anew; where it cannot, writing fails (the
// run pauses, saying so) and nothing waiting is lost. Then a power cut at the last flush, with a page torn from
// the unflushed end, and a restart: all six wait.
TEST(DeliveryStore, AStateFolderDeletedOrReplacedLosesNothing) {
    struct Case {
        const char* name;
        void (*breaks)(const std::filesystem::path& folder);
        bool writes; // without a pause
    };
    const Case cases[] = {
        {"folder deleted", [](const std::filesystem::path& f) { std::filesystem::remove_all(f); }, true},
        {"file removed", [](const std::filesystem::path& f) { std::filesystem::remove(f / "state.json"); }, true},
        {"file replaced by an old copy",
         [](const std::filesystem::path& f) {
             std::filesystem::copy_file(f / "state.json", f / "old.json");
             std::filesystem::rename(f / "old.json", f / "state.json");
         },
         true},
        {"folder renamed away", [](const std::filesystem::path& f) { std::filesystem::rename(f, f.string() + "-old"); },
         true},
        {"folder replaced by a file",
         [](const std::filesystem::path& f) {
             std::filesystem::remove_all(f);
             std::ofstream(f) << "not a folder";
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto folder = dir / "data";
        const auto file = folder / "state.json";
        DeliveryStore store(file);
        ASSERT_EQ(store.add(RUNNING, std::nullopt, {waiting("a")}, false).queued, 1u);
        c.breaks(folder);
        for (const char* reagent : {"b", "c", "d", "e", "f"})
            store.add(RUNNING, std::nullopt, {waiting(reagent)}, false);
        EXPECT_EQ(store.waiting_count("hash"), 6u);
        if (!c.writes) {
            EXPECT_TRUE(store.write_error());
            EXPECT_FALSE(store.write_again());
            std::filesystem::remove(folder);
            ASSERT_TRUE(store.write_again());
        }
        EXPECT_FALSE(store.write_error());

        const auto cut = dir / "cut.json"; // what the last flush left at the state's path
        std::filesystem::copy_file(file, cut);
        DeliveryState after_cut = *read_delivery_state(cut);
        after_cut.boot = "another boot";
        ASSERT_TRUE(replace_file_contents(cut, state_records(after_cut) + std::string(4096, '\0')));
        DeliveryStore again(cut);
        EXPECT_EQ(again.waiting_count("hash"), 6u);
        EXPECT_EQ(waiting_in(cut), (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
    }
}
#endif

} // namespace
