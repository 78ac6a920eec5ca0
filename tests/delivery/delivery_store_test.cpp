#include "delivery/delivery_store.h"
#include "delivery/sha256.h"
#include "platform/boot_clock.h"
#include "platform/durable_files.h"
#include "platform/file_outcome.h"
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

namespace {

constexpr const char* DAY1 = "2026_12_15_journal.txt";
const RunFlag RUNNING{true};

OwnedEvent waiting(const std::string& reagent, const std::string& token = "hash") {
    return {token, {"2026-12-15T10:04:00", reagent, 1}};
}

std::vector<std::string> reagents(const std::vector<OwnedEvent>& list) {
    std::vector<std::string> names;
    for (const auto& w : list)
        names.push_back(w.event.reagent);
    return names;
}

std::vector<std::string> waiting_in(const std::filesystem::path& file) {
    std::vector<std::string> names;
    const auto state = read_delivery_state(file);
    if (!state) return {"(unreadable)"};
    for (const auto& [number, g] : state->gatherings)
        names.push_back(g.owned.event.reagent + (g.on_its_way ? " (on its way)" : ""));
    return names;
}

// Sends the batch as the dispatcher does: every gathering in turn, with its outcome.
void send_all(SendBatch& batch) {
    while (batch.next())
        batch.done();
}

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

// Every record says what it is in its "type", so that a new kind of record never depends on the order in which
// the reader looks for keys; a file written before records had one reads as it always did.
TEST(DeliveryState, RecordsSayWhatTheyAreAndFilesWithoutTypesReadAsBefore) {
    const std::string earlier_version =
        "{\"boot\":\"b1\"}\n"
        "{\"next\":1}\n"
        "{\"folder\":\"C:/Giochi/JournalLogs\"}\n"
        "{\"position\":{\"file\":\"2026_12_15_journal.txt\",\"index\":2,\"offset\":100,\"token\":\"hash\","
        "\"volume\":1},\"read\":[{\"add\":1,\"on_its_way\":false,\"quantity\":1,\"reagent\":\"a\","
        "\"timestamp\":\"2026-12-15T10:04:00\",\"token\":\"hash\"},{\"add\":2,\"on_its_way\":true,\"quantity\":1,"
        "\"reagent\":\"b\",\"timestamp\":\"2026-12-15T10:04:00\",\"token\":\"hash\"}]}\n"
        "{\"add\":3,\"on_its_way\":false,\"quantity\":1,\"reagent\":\"c\",\"timestamp\":\"2026-12-15T10:04:00\","
        "\"token\":\"other\"}\n"
        "{\"on_its_way\":3}\n"
        "{\"sending\":2}\n"
        "{\"waiting\":3}\n"
        "{\"done\":1}\n"
        "{\"refused\":\"other\"}\n"
        "{\"hand_over\":\"other\",\"to\":\"hash\"}\n"
        "{\"taken_over\":{\"index\":5,\"modified\":7,\"size\":6,\"volume\":4}}\n";
    const SavedPosition position{"hash", DAY1, 100, 1, 2};
    DeliveryState fresh;
    fresh.boot = "b1";
    const std::vector<std::string> written_now = {
        boot_record("b1"),
        state_records(fresh).substr(boot_record("b1").size()), // its first number
        folder_record("C:/Giochi/JournalLogs"),
        read_record(1, {Gathering{waiting("a"), false}, Gathering{waiting("b"), true}}, position),
        added_record(3, Gathering{waiting("c", "other"), false}),
        on_its_way_record(3),
        sending_record(2),
        waiting_again_record(3),
        done_record(1),
        refused_record("other"),
        handed_over_record("other", "hash"),
        taken_over_record(TakenOverFile{4, 5, 6, 7}),
    };
    DeliveryState expected;
    expected.boot = "b1";
    expected.folder = "C:/Giochi/JournalLogs";
    expected.positions[position.file_name] = position;
    expected.taken_over = TakenOverFile{4, 5, 6, 7};
    expected.gatherings[2] = Gathering{waiting("b"), true, true};
    expected.gatherings[3] = Gathering{waiting("c"), false, false};
    expected.next_number = 4;

    std::string now;
    for (const std::string& record : written_now) {
        SCOPED_TRACE(record);
        EXPECT_EQ(std::count(record.begin(), record.end(), '\n'), 1);
        EXPECT_NE(record.find("\"type\":"), std::string::npos);
        now += record;
    }
    for (const std::string& text : {earlier_version, now}) {
        SCOPED_TRACE(text);
        std::string problem;
        TornStretches torn;
        const std::optional<DeliveryState> read = read_state_records(text, problem, &torn);
        ASSERT_TRUE(read) << problem;
        EXPECT_EQ(*read, expected);
        EXPECT_FALSE(torn.first_line);
        EXPECT_FALSE(torn.ends_cut);
    }

    // Its type decides what a record is, whatever other keys it holds; a type this program does not know is no
    // record of its own.
    const std::string head = boot_record("b1");
    struct Case {
        const char* name;
        std::string line;
        std::string boot;
        std::set<std::string> refused;
        bool reads;
    } cases[] = {
        {"typed", "{\"type\":\"refused\",\"refused\":\"h\",\"boot\":\"b2\"}", "b1", {"h"}, true},
        {"known by its keys", "{\"refused\":\"h\",\"boot\":\"b2\"}", "b2", {}, true},
        {"of a type not known", "{\"type\":\"launch\",\"boot\":\"b2\"}", "b1", {}, false},
        {"of a type that is no name", "{\"type\":7,\"boot\":\"b2\"}", "b1", {}, false},
        {"typed but without what it tells", "{\"type\":\"done\"}", "b1", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string problem;
        TornStretches torn;
        const std::optional<DeliveryState> read = read_state_records(head + c.line + "\n", problem, &torn);
        ASSERT_TRUE(read) << problem;
        EXPECT_EQ(read->boot, c.boot);
        EXPECT_EQ(read->refused, c.refused);
        EXPECT_EQ(torn.ends_cut, !c.reads); // a last line that does not read is passed over as a write cut short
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
        EXPECT_FALSE(problem->error.empty());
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
// reads is used; whatever the torn lines held may have happened, so every gathering held before them is told as
// unknown (never sent again), numbers given there and named by no record count as lost, and a copy of the file as
// found is kept.
TEST(DeliveryStore, ATornPageCostsOnlyWhatItMayHaveHeld) {
    const std::string head = state_records(DeliveryState{});
    const std::string a_b = read_record(1, {Gathering{waiting("a"), false}, Gathering{waiting("b"), false}},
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
         head + a_b + torn_page + "\n" + added_record(4, Gathering{waiting("d"), false}),
         {"a", "b"},
         {"d"},
         4,
         4,
         1,
         true},
        {"garbage between records",
         head + a_b + "garbage\n" + done_record(1) + added_record(3, Gathering{waiting("c")}),
         {"b"},
         {"c"},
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

#ifndef _WIN32 // Windows refuses to remove a folder that holds an open file: the state file is held open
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

// A read's gatherings and how far the journal was read go together or not at all: cut anywhere, the file never
// holds them without their position (which would send them again after the lines are read again), nor the
// position without them.
TEST(DeliveryStore, AReadIsRecordedWholeOrNotAtAll) {
    TempDir dir;
    const auto file = dir / "state.json";
    {
        DeliveryStore store(file);
        store.save_position(RUNNING, SavedPosition{"hash", DAY1, 10, 1, 2});
        store.add(RUNNING, SavedPosition{"hash", DAY1, 99, 1, 2}, {waiting("a"), waiting("b"), waiting("c")}, false);
    }
    std::ifstream in(file, std::ios::binary);
    const std::string whole(std::istreambuf_iterator<char>(in), {});
    const std::size_t last_line = whole.rfind('\n', whole.size() - 2) + 1;
    for (std::size_t cut = last_line; cut < whole.size() - 1; cut += 7) {
        std::string problem;
        const auto read = read_state_records(std::string_view(whole).substr(0, cut), problem);
        ASSERT_TRUE(read) << cut << ": " << problem;
        EXPECT_TRUE(read->gatherings.empty()) << cut;
        EXPECT_EQ(read->positions.at(DAY1).offset, 10u) << cut;
    }
    std::string problem;
    const auto read = read_state_records(whole, problem);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->gatherings.size(), 3u);
    EXPECT_EQ(read->positions.at(DAY1).offset, 99u);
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
    EXPECT_EQ(*store.write_error(), file.string() + ": Operation not permitted");
    const auto added = store.add(RUNNING, std::nullopt, {waiting("meanwhile")}, true);
    EXPECT_FALSE(added.batch);
    EXPECT_FALSE(store.write_again());
    EXPECT_EQ(dir.read("state.json"), found);

    std::filesystem::permissions(file, std::filesystem::perms::others_write, std::filesystem::perm_options::remove);
    ASSERT_TRUE(store.write_again());
    EXPECT_EQ(waiting_in(file), (std::vector<std::string>{"from before", "meanwhile"}));
}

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
        ASSERT_FALSE(store.write_error()) << *store.write_error();
    }
    EXPECT_GT(sent, 0u);
    EXPECT_EQ(waiting_in(file).size(), added - sent + 1);
    EXPECT_EQ(waiting_in(file).back(), "taken again");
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

TEST(Sha256, KnownDigests) {
    const std::pair<std::string, const char*> cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"}, // one block
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"}, // two
        {std::string(1000, 'x'), "44f8354494a5ba03ba1792a8d3e9c534c47a9181980fde7a3f44b06ef2ae7c7f"},
    };
    for (const auto& [text, digest] : cases)
        EXPECT_EQ(sha256_hex(text), digest) << text.size();
}

} // namespace

// Positions are the folder's, one a file: both days' survive a cut at the last flush and a torn unflushed tail,
// and a state of an earlier version with its one position reads as it did.
TEST(DeliveryStore, EveryDaysFileKeepsItsOwnPosition) {
    constexpr const char* DAY2 = "2026_12_16_journal.txt";
    SavedPosition day1{"hash", DAY1, 10, 1, 2}, day2{"hash", DAY2, 20, 1, 3};
    day2.born = 77;
    day2.size = 25;
    const std::string flushed = boot_record("b1") + position_record(day1) + position_record(day2);
    struct Case {
        const char* name;
        std::string text;
        std::map<std::string, std::uint64_t> offsets;
    } cases[] = {
        {"cut at the last flush", flushed, {{DAY1, 10}, {DAY2, 20}}},
        {"torn unflushed tail", flushed + std::string(4096, '\0'), {{DAY1, 10}, {DAY2, 20}}},
        {"an earlier version's one position",
         boot_record("b1") + "{\"position\":{\"token\":\"hash\",\"file\":\"" + DAY1 +
             "\",\"offset\":10,\"volume\":1,\"index\":2}}\n",
         {{DAY1, 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string problem;
        const auto read = read_state_records(c.text, problem);
        ASSERT_TRUE(read) << problem;
        std::map<std::string, std::uint64_t> offsets;
        for (const auto& [name, position] : read->positions)
            offsets[name] = position.offset;
        EXPECT_EQ(offsets, c.offsets);
        if (read->positions.count(DAY2)) {
            EXPECT_EQ(read->positions.at(DAY2), day2);
        }
        // and once more after the state is written whole
        const auto again = read_state_records(state_records(*read), problem);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->positions, read->positions);
    }
}
