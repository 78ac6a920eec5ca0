#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace alembra {

// "2026_12_15_journal.txt": the name the game gives the journal of the given local date.
std::string journal_filename(const std::tm& local_date);

// The name of today's journal, by the local date at the moment of the call.
std::string today_filename();

// The date a day's file name stands for, as year * 10000 + month * 100 + day, so that days compare in calendar
// order; nullopt for any other name: only a real date with a four-digit year names a day's file, and for those the
// order of the names is the order of the days.
std::optional<long long> journal_day(std::string_view file_name);

// The day after a day given as journal_day gives it, in the same form.
long long day_after(long long day);

} // namespace alembra
