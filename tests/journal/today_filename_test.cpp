#include "journal/today_filename.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

using namespace alembra;

namespace {

// Only a real calendar date with a four-digit year names a day's file: two names never stand for one day, and the
// order of the names is the order of the days.
TEST(JournalDay, OnlyARealDateWithAFourDigitYearIsADaysFile) {
    struct Case {
        std::string_view name;
        std::optional<long long> day;
    };
    const Case cases[] = {
        {"2026_12_15_journal.txt", 20261215},
        {"2028_02_29_journal.txt", 20280229}, // a leap year
        {"2000_02_29_journal.txt", 20000229}, // divisible by 400
        {"2026_02_29_journal.txt", std::nullopt},
        {"2100_02_29_journal.txt", std::nullopt}, // divisible by 100 only
        {"2026_13_01_journal.txt", std::nullopt},
        {"2026_00_10_journal.txt", std::nullopt},
        {"2026_12_32_journal.txt", std::nullopt},
        {"2026_04_31_journal.txt", std::nullopt},
        {"2026_12_00_journal.txt", std::nullopt},
        {"02027_01_05_journal.txt", std::nullopt}, // the same day as 2027_01_05 otherwise
        {"999999999_12_31_journal.txt", std::nullopt},
        {"999_12_31_journal.txt", std::nullopt},
        {"2026_1_15_journal.txt", std::nullopt},
        {"2026-12-15_journal.txt", std::nullopt},
        {"2026_12_15_journal.txt.bak", std::nullopt},
        {"2026_12_15_Journal.txt", std::nullopt},
        {"+026_12_15_journal.txt", std::nullopt},
        {"_journal.txt", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(journal_day(c.name), c.day);
    }
}

TEST(JournalDay, TheNameOfADateReadsBackAsThatDay) {
    std::tm date{};
    date.tm_year = 2027 - 1900;
    date.tm_mon = 0;
    date.tm_mday = 4;
    EXPECT_EQ(journal_filename(date), "2027_01_04_journal.txt");
    EXPECT_EQ(journal_day(journal_filename(date)), 20270104);
    EXPECT_TRUE(journal_day(today_filename()));
    for (const auto& [day, next] : {std::pair{20261215LL, 20261216LL}, std::pair{20261231LL, 20270101LL},
                                    std::pair{20280228LL, 20280229LL}, std::pair{20260228LL, 20260301LL}})
        EXPECT_EQ(day_after(day), next) << day;
}

} // namespace
