#include "journal/day_files_search.h"

#include "journal/today_filename.h"
#include "platform/boot_clock.h"
#include "platform/utf8_path.h"

#include <ctime>
#include <string_view>
#include <system_error>
#include <vector>

namespace alembra {

namespace {

struct Looked {
    std::optional<long long> newest_day; // of the day files the folder holds
    std::vector<std::filesystem::path> folders;
};

// The name the game gives the folder it writes its journal into.
constexpr std::string_view GAME_FOLDER_NAME = "JournalLogs";

// Tomorrow, as journal_day gives a date.
long long tomorrow() {
    std::tm date = local_time_now();
    date.tm_mday += 1;
    date.tm_isdst = -1;
    std::mktime(&date); // the next month or year where today is the last of its month
    return journal_day(journal_filename(date)).value_or(0);
}

// The day files (up to latest_day) and the folders (not links to folders) that folder holds, counting the names
// against budget. Once the budget is spent the folder is not even opened.
Looked look_into(const std::filesystem::path& folder, std::size_t& budget, long long latest_day) {
    Looked looked;
    if (budget == 0) return looked;
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, std::filesystem::directory_options::skip_permission_denied,
                                                error);
    for (; !error && entries != std::filesystem::directory_iterator() && budget > 0; entries.increment(error)) {
        --budget;
        const std::filesystem::directory_entry& entry = *entries;
        std::error_code unknown;
        if (entry.is_symlink(unknown)) continue;
        if (entry.is_directory(unknown)) {
            looked.folders.push_back(entry.path());
        } else if (const std::optional<long long> day = journal_day(utf8_from_path(entry.path().filename()))) {
            if (*day <= latest_day && (!looked.newest_day || *day > *looked.newest_day)) looked.newest_day = day;
        }
    }
    return looked;
}

} // namespace

DayFilesSearch search_day_files(const std::filesystem::path& folder, std::size_t max_entries,
                                std::optional<long long> latest_day) {
    const long long latest = latest_day ? *latest_day : tomorrow();
    std::size_t budget = max_entries;
    DayFilesSearch found;
    Looked top = look_into(folder, budget, latest);
    if (top.newest_day) {
        found.in_folder = true;
        return found;
    }
    std::optional<long long> newest;
    auto consider = [&](const std::filesystem::path& below, const Looked& looked) {
        if (!looked.newest_day) return;
        const bool named_by_the_game = below.filename() == GAME_FOLDER_NAME;
        const bool tie_won =
            newest && *looked.newest_day == *newest && named_by_the_game && found.below->filename() != GAME_FOLDER_NAME;
        if (!newest || *looked.newest_day > *newest || tie_won) {
            newest = looked.newest_day;
            found.below = below;
        }
    };
    std::vector<std::pair<std::filesystem::path, Looked>> first_level;
    for (const std::filesystem::path& below : top.folders) {
        Looked looked = look_into(below, budget, latest);
        consider(below, looked);
        first_level.emplace_back(below, std::move(looked));
    }
    for (const auto& [below, looked] : first_level)
        for (const std::filesystem::path& deeper : looked.folders)
            consider(deeper, look_into(deeper, budget, latest));
    return found;
}

} // namespace alembra
