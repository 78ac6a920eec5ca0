#include "journal/today_filename.h"

#include "platform/boot_clock.h"

#include <cstdio>

namespace alembra {

std::string journal_filename(const std::tm& local_date) {
    char name[64];
    std::snprintf(name, sizeof name, "%d_%02d_%02d_journal.txt", local_date.tm_year + 1900, local_date.tm_mon + 1,
                  local_date.tm_mday);
    return name;
}

std::string today_filename() {
    return journal_filename(local_time_now());
}

std::string day_before(std::string_view file_name) {
    const std::optional<long long> day = journal_day(file_name);
    if (!day) return {};
    int year = static_cast<int>(*day / 10000), month = static_cast<int>(*day / 100 % 100),
        mday = static_cast<int>(*day % 100) - 1;
    if (mday < 1) {
        if (--month < 1) {
            month = 12;
            --year;
        }
        constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        mday = month == 2 && leap ? 29 : DAYS[(month - 1) % 12];
    }
    std::tm date{};
    date.tm_year = year - 1900;
    date.tm_mon = month - 1;
    date.tm_mday = mday;
    return journal_filename(date);
}

std::optional<long long> journal_day(std::string_view name) {
    constexpr std::string_view SUFFIX = "_journal.txt";
    if (name.size() <= SUFFIX.size() || name.substr(name.size() - SUFFIX.size()) != SUFFIX) return std::nullopt;
    name.remove_suffix(SUFFIX.size());
    // year_MM_DD: the year unpadded, month and day two digits each
    if (name.size() < 7 || name[name.size() - 3] != '_' || name[name.size() - 6] != '_') return std::nullopt;
    const auto number = [](std::string_view digits) -> std::optional<long long> {
        if (digits.empty() || digits.size() > 9) return std::nullopt;
        long long value = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + (c - '0');
        }
        return value;
    };
    const auto year = number(name.substr(0, name.size() - 6));
    const auto month = number(name.substr(name.size() - 5, 2));
    const auto day = number(name.substr(name.size() - 2, 2));
    if (!year || !month || !day) return std::nullopt;
    return *year * 10000 + *month * 100 + *day;
}

} // namespace alembra
