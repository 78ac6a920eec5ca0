#include "journal/day_file_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace alembra;

namespace {

FilePosition at(const std::string& name, std::uint64_t offset) {
    return FilePosition{name, FileIdentity{1, 2}, offset};
}

// A day's file not known yet is read whole when it was written after what an earlier run saved, from its end when
// the folder was never followed or the file is older; a position in a day after tomorrow (a clock that once ran
// ahead) counts for none, and with only such the files of today and later are read whole; during the run every
// new file is read whole.
TEST(DayFileRegistry, WhereANewFileBeginsDependsOnWhatEarlierRunsSaw) {
    constexpr const char* TODAY = "2026_12_15_journal.txt";
    struct Case {
        const char* name;
        std::vector<std::string> saved;
        const char* today;
        const char* file;
        bool first_look;
        bool whole;
    };
    const Case cases[] = {
        {"a folder never followed", {}, TODAY, TODAY, true, false},
        {"written since the last run", {"2026_12_14_journal.txt"}, TODAY, TODAY, true, true},
        {"days missed while closed", {"2026_11_02_journal.txt"}, TODAY, "2026_11_20_journal.txt", true, true},
        {"older than the last run's", {"2026_12_14_journal.txt"}, TODAY, "2026_12_10_journal.txt", true, false},
        {"a position a year ahead", {"2026_12_14_journal.txt", "2027_12_15_journal.txt"}, TODAY, TODAY, true, true},
        {"only a position a year ahead: today's", {"2027_12_15_journal.txt"}, TODAY, TODAY, true, true},
        {"only a position a year ahead: an older day's",
         {"2027_12_15_journal.txt"},
         TODAY,
         "2026_12_10_journal.txt",
         true,
         false},
        {"a position tomorrow counts", {"2026_12_16_journal.txt"}, TODAY, TODAY, true, false},
        {"tomorrow at the turn of a year",
         {"2026_12_30_journal.txt", "2027_01_01_journal.txt"},
         "2026_12_31_journal.txt",
         "2026_12_31_journal.txt",
         true,
         false},
        {"made during the run", {}, TODAY, TODAY, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<FilePosition> saved;
        for (const std::string& name : c.saved)
            saved.push_back(at(name, 10));
        const DayFileRegistry registry(saved);
        EXPECT_EQ(registry.read_whole_when_new(c.file, c.first_look, c.today), c.whole);
    }
}

// A position moves only forward but through a reset, and each move is handed out once.
TEST(DayFileRegistry, APositionOnlyMovesForwardButThroughAReset) {
    DayFileRegistry registry({at("2026_12_15_journal.txt", 100), at("not a day's file", 5)});
    ASSERT_EQ(registry.files().size(), 1u);
    DayFileRegistry::DayFile& file = *registry.find("2026_12_15_journal.txt");
    EXPECT_TRUE(registry.take_changed().empty()); // as saved: nothing to save again
    registry.commit(file, at("2026_12_15_journal.txt", 50));
    EXPECT_EQ(file.position.offset, 100u);
    EXPECT_TRUE(registry.take_changed().empty());
    registry.commit(file, at("2026_12_15_journal.txt", 150));
    registry.commit(file, at("2026_12_15_journal.txt", 150));
    EXPECT_EQ(registry.take_changed(), std::vector<FilePosition>{at("2026_12_15_journal.txt", 150)});
    EXPECT_TRUE(registry.take_changed().empty());
    registry.reset(file, at("2026_12_15_journal.txt", 0));
    EXPECT_EQ(registry.take_changed(), std::vector<FilePosition>{at("2026_12_15_journal.txt", 0)});
}

} // namespace
