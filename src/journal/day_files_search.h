#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>

namespace alembra {

// Where a folder's day files are, for a player who chose the wrong folder: the game writes its journal into a
// folder of its own, and players often pick the folder above it.
struct DayFilesSearch {
    bool in_folder = false; // the folder itself holds a day file, of any date
    // Otherwise: the folder below it (two levels at most) whose day files are the newest; none when nowhere.
    std::optional<std::filesystem::path> below{};
};

// Looks at the folder and, when it holds no day file, at the folders below it, two levels deep; links to folders
// are not followed. At most max_entries names are looked at in all, and no folder is opened once they are, so that
// a folder as large as a whole disk, or a share that hangs, still ends soon. Day files dated after latest_day (as
// journal_day gives it; nullopt: tomorrow, by the local date) are not the game's, and count as none: a folder of
// them would otherwise win over the real one. Between folders whose newest day files are of the same day, the one
// named as the game names its folder wins. Never throws: what cannot be read counts as holding none.
DayFilesSearch search_day_files(const std::filesystem::path& folder, std::size_t max_entries = 20000,
                                std::optional<long long> latest_day = std::nullopt);

} // namespace alembra
