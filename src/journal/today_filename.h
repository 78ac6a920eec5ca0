#pragma once

#include <ctime>
#include <string>

namespace alembra {

// "2026_12_15_journal.txt": the name the game gives the journal of the given local date.
std::string journal_filename(const std::tm& local_date);

// The name of today's journal, by the local date at the moment of the call.
std::string today_filename();

} // namespace alembra
