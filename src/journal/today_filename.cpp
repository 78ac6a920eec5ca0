/*
 * Turns a local date into the name of that day's journal, such a name back into a sortable day
 * number, and a day number into the next one. The parser takes only the exact shape the formatter
 * writes for a four-digit year. Nothing is kept between calls.
 */
#include "journal/today_filename.h"

#include "platform/boot_clock.h"

#include <chrono>
#include <cstdio>

namespace alembra {

std::string journal_filename(const std::tm& local_date) {
    char name[64];
    // tm_year counts from 1900 and tm_mon from 0, so 126, 11 and 15 give 2026_12_15.
    std::snprintf(name, sizeof name, "%d_%02d_%02d_journal.txt", local_date.tm_year + 1900, local_date.tm_mon + 1,
                  local_date.tm_mday);
    return name;
}

std::string today_filename() {
    return journal_filename(local_time_now());
}

std::optional<long long> journal_day(std::string_view name) {
    // "YYYY_MM_DD_journal.txt": a four-digit year, then a month and a day of that year's calendar, two digits each;
    // any other name is no day's file, so that two names never stand for one day.
    constexpr std::string_view SUFFIX = "_journal.txt";
    constexpr std::size_t DATE_LENGTH = 10;
    // The length is compared first: it keeps substr from throwing and the fixed indexes below
    // within the name.
    if (name.size() != DATE_LENGTH + SUFFIX.size() || name.substr(DATE_LENGTH) != SUFFIX) return std::nullopt;
    if (name[4] != '_' || name[7] != '_') return std::nullopt;
    const auto number = [&](std::size_t from, std::size_t length) -> std::optional<int> {
        int value = 0;
        for (const char c : name.substr(from, length)) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + (c - '0');
        }
        return value;
    };
    const auto year = number(0, 4), month = number(5, 2), day = number(8, 2);
    if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1) return std::nullopt;
    constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (*year % 4 == 0 && *year % 100 != 0) || *year % 400 == 0;
    // 2024_02_29 passes, its limit being 28 + 1; 2023_02_29 does not.
    if (*day > DAYS[*month - 1] + (*month == 2 && leap ? 1 : 0)) return std::nullopt;
    return static_cast<long long>(*year) * 10000 + *month * 100 + *day;
}

long long day_after(long long day) {
    using namespace std::chrono;
    const year_month_day date{year(static_cast<int>(day / 10000)), month(static_cast<unsigned>(day / 100 % 100)),
                              std::chrono::day(static_cast<unsigned>(day % 100))};
    // Counting in sys_days carries over month and year ends: 20261231 becomes 20270101, where
    // adding 1 to the number would give 20261232.
    const year_month_day next{sys_days(date) + days(1)};
    return static_cast<long long>(static_cast<int>(next.year())) * 10000 + static_cast<unsigned>(next.month()) * 100 +
           static_cast<unsigned>(next.day());
}

} // namespace alembra
