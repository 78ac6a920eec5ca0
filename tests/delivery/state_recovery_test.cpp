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

// The ones on their way when the program died are told once, never sent again; the waiting ones stay.
TEST(DeliveryStore, OnesOnTheirWayWhenTheProgramDiedAreToldOnceAndNotResent) {
    TempDir dir;
    const auto file = dir / "state.json";
    const auto died = dir / "died.json";
    {
        DeliveryStore store(file);
        ASSERT_EQ(store.add(RUNNING, std::nullopt, {waiting("a"), waiting("b")}, false).queued, 2u);
        auto batch = store.take_waiting(RUNNING, "hash", 1);
        ASSERT_TRUE(batch);
        ASSERT_EQ(batch->next()->event.reagent, "a");
        std::filesystem::copy_file(file, died); // the program dies here, "a" on its way
    }
    {
        DeliveryStore store(died); // opened and closed without a run: nothing was told yet
    }
    {
        DeliveryStore store(died);
        EXPECT_EQ(reagents(store.take_interrupted()), std::vector<std::string>{"a"});
        EXPECT_TRUE(store.take_interrupted().empty());
        EXPECT_EQ(store.waiting_count("hash"), 1u);
        EXPECT_EQ(store.take_opening_problem(), std::nullopt);
    }
    EXPECT_EQ(waiting_in(died), std::vector<std::string>{"b"});
}

// What was on its way when the program ended, by what the file says of it. Within the boot that wrote the file
// every record appended reached it, flushed or not: one whose request never started waits again. After another
// boot (a power cut) the records after the last flush may be gone: every one on its way is told as unknown.
TEST(DeliveryStore, WhatWasOnItsWayDependsOnWhetherTheMachineStartedAgain) {
    struct Case {
        const char* name;
        bool same_boot;
        bool request_started;
        bool told_unknown;
    } cases[] = {
        {"program killed, request started", true, true, true},
        {"program killed, request not started", true, false, false},
        {"power cut, request started", false, true, true},
        {"power cut, request not started (or its record lost)", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto file = dir / "state.json";
        DeliveryState state;
        state.boot = c.same_boot ? boot_session() : "another boot";
        state.gatherings[7] = Gathering{waiting("on its way"), true, c.request_started};
        state.next_number = 8;
        const FileOutcome written = replace_file_contents(file, state_records(state));
        ASSERT_TRUE(written) << written.error;
        DeliveryStore store(file);
        EXPECT_EQ(reagents(store.take_interrupted()).size(), c.told_unknown ? 1u : 0u);
        EXPECT_EQ(store.waiting_count("hash"), c.told_unknown ? 0u : 1u);
    }
}

// A file that is not a state file is moved aside and said so, and the state begins empty; a last line cut short by
// a crash is passed over without a word. Every state file is made whole with its first record, so an empty one or
// one without that record is damage, never a fresh start.
TEST(DeliveryStore, ABrokenFileIsSetAsideAndSaidSo) {
    const std::string head = state_records(DeliveryState{});
    const std::string good = added_record(1, Gathering{waiting("a"), false});
    struct Case {
        const char* name;
        std::string content;
        bool broken;
        std::vector<std::string> kept;
    } cases[] = {
        {"empty", "", true, {}},
        {"without its first record", good, true, {}},
        {"first record cut short", head.substr(0, 5), true, {}},
        {"cut short", head + good + "{\"add\": 2, \"tok", false, {"a"}},
        {"zeroed by a power cut", std::string(good.size() * 2, '\0'), true, {}},
        {"its unflushed end zeroed by a power cut", head + good + std::string(300, '\0'), false, {"a"}},
        {"a read cut short",
         head + good + read_record(2, {Gathering{waiting("b"), true}}, std::nullopt).substr(0, 40),
         false,
         {"a"}},
        {"an array", "[]\n", true, {}},
        {"nested a million deep at its end", head + std::string(1'000'000, '[') + "\n", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto file = dir / "state.json";
        dir.append("state.json", c.content);
        DeliveryStore store(file);
        const auto problem = store.take_opening_problem();
        EXPECT_EQ(problem.has_value(), c.broken);
        EXPECT_EQ(store.waiting_count("hash"), c.kept.size());
        if (!c.broken) continue;
        EXPECT_EQ(problem->kind, StateProblem::unreadable);
        EXPECT_TRUE(problem->cause.kind != StateCause::system || !problem->cause.error.empty());
        EXPECT_EQ(problem->kept_as.rfind("state.json.broken-", 0), 0u) << problem->kept_as;
        std::vector<std::filesystem::path> aside;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            if (entry.path().filename().string().rfind("state.json.broken-", 0) == 0) aside.push_back(entry.path());
        ASSERT_EQ(aside.size(), 1u);
        std::ifstream in(aside.front(), std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.content); // kept as it was
        EXPECT_FALSE(std::filesystem::exists(file));
        // What comes next is written and read back.
        ASSERT_EQ(store.add(RUNNING, std::nullopt, {waiting("new")}, false).queued, 1u);
        EXPECT_EQ(waiting_in(file), std::vector<std::string>{"new"});
    }
}

// A power cut can tear a page out of the file's unflushed end while later pages reached the disk. Every record that
// reads is used; the torn lines can have sent nothing that was not marked as on its way before them, so only those
// are told as unknown (never sent again) and the waiting ones wait; numbers given there and named by no record
// count as lost, and a copy of the file as found is kept.
TEST(DeliveryStore, ATornPageCostsOnlyWhatItMayHaveHeld) {
    const std::string head = state_records(DeliveryState{});
    const std::string a_b = read_record(1, {Gathering{waiting("a"), false}, Gathering{waiting("b"), false}},
                                        SavedPosition{"hash", DAY1, 100, 1, 2});
    const std::string a_b_on_its_way = read_record(1, {Gathering{waiting("a"), false}, Gathering{waiting("b"), true}},
                                                   SavedPosition{"hash", DAY1, 100, 1, 2});
    const std::string torn_page(4096, '\0');
    struct Case {
        const char* name;
        std::string content;
        std::vector<std::string> unknown, waiting;
        std::uint64_t first_line, last_line, lost; // the unreadable lines, the gatherings named only there
        bool said;
    } cases[] = {
        {"a page torn between records",
         head + a_b_on_its_way + torn_page + "\n" + added_record(4, Gathering{waiting("d"), false}),
         {"b"},
         {"a", "d"},
         4,
         4,
         1,
         true},
        {"garbage between records",
         head + a_b + "garbage\n" + done_record(1) + added_record(3, Gathering{waiting("c")}),
         {},
         {"b", "c"},
         4,
         4,
         0,
         true},
        {"only the end torn", head + a_b + torn_page, {}, {"a", "b"}, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto file = dir / "state.json";
        dir.append("state.json", c.content);
        DeliveryStore store(file);
        const auto problem = store.take_opening_problem();
        EXPECT_EQ(reagents(store.take_interrupted()), c.unknown);
        EXPECT_EQ(store.waiting_count("hash"), c.waiting.size());
        if (!c.said) {
            EXPECT_FALSE(problem);
            continue;
        }
        ASSERT_TRUE(problem);
        EXPECT_EQ(problem->kind, StateProblem::torn);
        EXPECT_EQ(std::tuple(problem->first_line, problem->last_line, problem->lost_gatherings),
                  std::tuple(c.first_line, c.last_line, c.lost));
        EXPECT_EQ(problem->kept_as.rfind("state.json.torn-", 0), 0u) << problem->kept_as;
        ASSERT_EQ(store.saved_positions().size(), 1u);
        EXPECT_EQ(store.saved_positions().front().offset, 100u);
        bool copy_kept = false;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            copy_kept |= entry.path().filename().string().rfind("state.json.torn-", 0) == 0;
        EXPECT_TRUE(copy_kept);
        // Written anew from what was read: the told ones are gone, the waiting ones stay, nothing torn is left.
        store.save_position(RUNNING, SavedPosition{"hash", DAY1, 200, 1, 2});
        EXPECT_EQ(waiting_in(file), c.waiting);
    }
}

#ifndef _WIN32
// A state file that cannot even be looked at (here a link that leads to itself) is never written over: nothing is
// sent meanwhile, and once it can be read, what it holds and what came meanwhile are kept together.
// A state file others may change is neither read nor written over, and nothing is sent from it, until it is the
// user's own again (the run's start refuses it before that; this holds should it change while the program runs).
TEST(DeliveryStore, AFileOthersMayChangeIsNeitherReadNorWritten) {
    TempDir dir;
    const auto file = dir / "state.json";
    {
        DeliveryStore earlier(file);
        earlier.add(RUNNING, std::nullopt, {waiting("from before")}, false);
    }
    std::filesystem::permissions(file, std::filesystem::perms::others_write, std::filesystem::perm_options::add);
    const std::string found = dir.read("state.json");
    DeliveryStore store(file);
    ASSERT_TRUE(store.write_error());
    EXPECT_EQ(store.write_error()->refusal, FileRefusal::others_may_write);
    EXPECT_EQ(store.write_error()->refused, file.string());
    const auto added = store.add(RUNNING, std::nullopt, {waiting("meanwhile")}, true);
    EXPECT_FALSE(added.batch);
    EXPECT_FALSE(store.write_again());
    EXPECT_EQ(dir.read("state.json"), found);

    std::filesystem::permissions(file, std::filesystem::perms::others_write, std::filesystem::perm_options::remove);
    ASSERT_TRUE(store.write_again());
    EXPECT_EQ(waiting_in(file), (std::vector<std::string>{"from before", "meanwhile"}));
}
#endif

#ifndef _WIN32
TEST(DeliveryStore, AFileThatCannotBeReadIsNeverWrittenOver) {
    TempDir dir;
    const auto file = dir / "state.json";
    const auto elsewhere = dir / "elsewhere.json";
    {
        DeliveryStore earlier(elsewhere);
        earlier.add(RUNNING, std::nullopt, {waiting("from before")}, false);
    }
    std::filesystem::create_symlink("state.json", file);
    DeliveryStore store(file);
    EXPECT_TRUE(store.write_error());
    const auto added = store.add(RUNNING, std::nullopt, {waiting("meanwhile")}, true);
    EXPECT_FALSE(added.batch);
    EXPECT_FALSE(store.write_again());
    EXPECT_TRUE(std::filesystem::is_symlink(file));

    std::filesystem::remove(file);
    std::filesystem::rename(elsewhere, file);
    ASSERT_TRUE(store.write_again());
    EXPECT_EQ(waiting_in(file), (std::vector<std::string>{"from before", "meanwhile"}));
}
#endif

} // namespace
