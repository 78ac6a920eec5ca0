/*
 * Builds small folder trees in temporary directories and checks which folder a search for day
 * files settles on. The search answers in two parts: whether the chosen folder itself holds day
 * files, and otherwise which folder below it does. A table of trees covers names, depth, dates and
 * ties. Separate tests then cover the latest day that counts, links, the name budget and a folder
 * that does not exist.
 */
#include "journal/day_files_search.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace alembra;

namespace fs = std::filesystem;

namespace {

struct Case {
    const char* name;
    std::vector<std::string> files; // made inside the chosen folder, with the folders on the way
    // When true, below stays empty even if a subfolder has newer days: in "only older days" a 2025
    // file in the chosen folder outweighs a 2026 one in Logs.
    bool in_folder;
    std::optional<std::string> below; // relative to the chosen folder
};

} // namespace

TEST(DayFilesSearch, NamesTheFolderThatHoldsTheDayFiles) {
    // In the tie, all five folders hold 2026_12_14, and the expected one sorts between the others,
    // so taking the first or last by name would fail.
    const Case cases[] = {
        {"empty", {}, false, std::nullopt},
        {"other files only", {"notes.txt", "2026_12_15_diario.txt", "journal/readme.md"}, false, std::nullopt},
        {"today's file", {"2026_12_15_journal.txt"}, true, std::nullopt},
        {"only older days", {"2025_01_02_journal.txt", "Logs/2026_12_15_journal.txt"}, true, std::nullopt},
        {"one level down", {"settings.ini", "Logs/2026_12_14_journal.txt"}, false, "Logs"},
        {"two levels down", {"Game/Logs/2026_12_14_journal.txt"}, false, "Game/Logs"},
        {"three levels down is too deep", {"A/B/C/2026_12_14_journal.txt"}, false, std::nullopt},
        {"the newest days win", {"Old/2024_05_01_journal.txt", "A/New/2026_12_14_journal.txt"}, false, "A/New"},
        // A mod's folder whose day file is dated far ahead is no journal of the game's: the real folder wins.
        {"days after tomorrow are not the game's",
         {"mods/Journal Logs/999999999_12_31_journal.txt", "Game/JournalLogs/2026_12_14_journal.txt"},
         false,
         "Game/JournalLogs"},
        {"only days after tomorrow",
         {"999999999_12_31_journal.txt", "mods/9999_01_01_journal.txt"},
         false,
         std::nullopt},
        {"a tie goes to the folder named as the game names it",
         {"Alpha/2026_12_14_journal.txt", "Backup/2026_12_14_journal.txt", "Game/JournalLogs/2026_12_14_journal.txt",
          "Zeta/2026_12_14_journal.txt", "copy/2026_12_14_journal.txt"},
         false,
         "Game/JournalLogs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        for (const std::string& file : c.files) {
            // The folders must exist before the file is made; for a file at the top this is the
            // temporary folder itself, which is no error.
            fs::create_directories((dir / file).parent_path());
            dir.append(file, "");
        }
        const DayFilesSearch found = search_day_files(dir.path());
        EXPECT_EQ(found.in_folder, c.in_folder);
        if (c.below)
            EXPECT_EQ(found.below, dir / *c.below);
        else
            EXPECT_EQ(found.below, std::nullopt);
    }
}

// Tomorrow still counts (the game's clock, or its time zone, may be ahead of this machine's); the day after does not.
TEST(DayFilesSearch, CountsDaysUpToTheLatestGiven) {
    TempDir dir;
    fs::create_directories(dir / "Logs");
    dir.append("Logs/2026_12_16_journal.txt", "");
    // The last argument is the latest day as year, month, day in one number: 20261216 equals the
    // file's own day and admits it, 20261215 is one day short.
    EXPECT_EQ(search_day_files(dir.path(), 20000, 20261216).below, dir / "Logs");
    EXPECT_EQ(search_day_files(dir.path(), 20000, 20261215).below, std::nullopt);
}

TEST(DayFilesSearch, FollowsNoLinkAndEndsOnAFolderTooLargeOrMissing) {
    TempDir dir, elsewhere;
    // This day file can be reached from the searched folder only through the link.
    elsewhere.append("2026_12_14_journal.txt", "");
    std::error_code unsupported;
    fs::create_directory_symlink(elsewhere.path(), dir / "linked", unsupported);
    fs::create_directory_symlink(dir.path(), dir / "loop", unsupported);
    // Without links the search would find nothing anyway, and the check would prove nothing.
    if (!unsupported) {
        EXPECT_EQ(search_day_files(dir.path()).below, std::nullopt);
    }

    TempDir large;
    for (int i = 0; i < 50; ++i)
        fs::create_directory(large / ("folder-" + std::to_string(i)));
    large.append("folder-49/2026_12_14_journal.txt", "");
    EXPECT_EQ(search_day_files(large.path(), 10).below, std::nullopt); // the budget ends it first
    // The same tree under the default budget shows that the small budget, not the tree, hid the
    // file.
    EXPECT_EQ(search_day_files(large.path()).below, large / "folder-49");

    // A missing folder gives the same answer as an empty one.
    const DayFilesSearch missing = search_day_files(dir / "no-such-folder");
    EXPECT_FALSE(missing.in_folder);
    EXPECT_EQ(missing.below, std::nullopt);
}
