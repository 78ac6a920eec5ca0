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
        StateCause problem;
        TornStretches torn;
        const std::optional<DeliveryState> read = read_state_records(text, problem, &torn);
        ASSERT_TRUE(read) << problem.kind;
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
        StateCause problem;
        TornStretches torn;
        const std::optional<DeliveryState> read = read_state_records(head + c.line + "\n", problem, &torn);
        ASSERT_TRUE(read) << problem.kind;
        EXPECT_EQ(read->boot, c.boot);
        EXPECT_EQ(read->refused, c.refused);
        EXPECT_EQ(torn.ends_cut, !c.reads); // a last line that does not read is passed over as a write cut short
    }
}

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
        StateCause problem;
        const auto read = read_state_records(std::string_view(whole).substr(0, cut), problem);
        ASSERT_TRUE(read) << cut << ": " << problem.kind;
        EXPECT_TRUE(read->gatherings.empty()) << cut;
        EXPECT_EQ(read->positions.at(DAY1).offset, 10u) << cut;
    }
    StateCause problem;
    const auto read = read_state_records(whole, problem);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->gatherings.size(), 3u);
    EXPECT_EQ(read->positions.at(DAY1).offset, 99u);
}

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
        StateCause problem;
        const auto read = read_state_records(c.text, problem);
        ASSERT_TRUE(read) << problem.kind;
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

} // namespace
