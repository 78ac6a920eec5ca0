#pragma once

#include "journal/day_file_reader.h"
#include "journal/file_position.h"
#include "journal/follower_notice.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace alembra {

// What the follower knows of each day's file of the folder, by name: where its next whole line begins, proven
// against the file it was read in (identity, birth, the bytes before it), and the file's reader while it is
// followed. A position only moves forward; it goes back to the start only when the file found is proven to be
// another, and then the new start is what is kept from there on. A name and the clock never decide on their own
// where a file is read from: the file does.
class DayFileRegistry {
public:
    struct DayFile {
        FilePosition position; // where reading goes on: of the file it was taken in
        std::optional<DayFileReader> reader;
        // At the last look while it had no reader: whether it is there, and as which file and how long.
        std::optional<FileIdentity> seen_identity;
        std::uint64_t seen_size = 0;
        std::chrono::steady_clock::time_point grew_at{}; // when its reader last got bytes
        bool from_earlier_run = false; // the position was saved by an earlier run and not gone on from yet
        bool changed = false;          // the position moved since positions were last taken
        bool failure_told = false;     // its read failure was said (once, until it reads again)
        bool size_lag_told = false;
        bool listed = false;   // found by the listing under way
        bool vanished = false; // gone from its path, its reader held (see HOLD_VANISHED_FILE)
    };
    // Where reading goes on in a file just opened, and what to say of it.
    struct Resume {
        std::uint64_t start = 0;
        std::optional<FollowerNotice::Kind> note; // none: reading goes on where it was
    };

    // saved: where earlier runs stopped, one position a file.
    explicit DayFileRegistry(std::vector<FilePosition> saved);

    DayFile* find(const std::string& name);
    // Every file known, in the order of their days (the order of their names).
    std::map<std::string, DayFile>& files() { return files_; }
    DayFile& add(const std::string& name, FilePosition at);

    // Whether a day's file not known yet is read from its start. During a run, always: the game wrote it while it
    // was followed. At the run's first look it was written while no run followed the folder: read whole when it
    // is of a day after the latest one an earlier run saved a position in (its days were caught up to there; a day
    // after today's tomorrow, as a clock that once ran ahead leaves, counts for none; with only such, the files of
    // today and later are read whole), from its end when the folder was never followed or the file is older.
    bool read_whole_when_new(const std::string& name, bool first_look, const std::string& today) const;
    // The one choice of where a file just opened, of this size, goes on from what was known of it: the same
    // identity with another birth is a new file given the old one's number; the bytes before the position decide
    // where they were kept (a copy renamed over it goes on, a file rewritten is read from its start); without them
    // another identity, or a file shorter than the position, is read from its start. Shorter, yet giving those
    // bytes and more past the size it says: a size that lags what the file yields, and reading goes on.
    Resume resume(const DayFile& known, DayFileReader& opened, std::uint64_t size) const;

    // The file's reader handed over its lines up to at: the position moves there, never back.
    void commit(DayFile& file, const FilePosition& at);
    // The file was proven another (or cut short): reading begins again at at, kept from now on.
    void reset(DayFile& file, const FilePosition& at);
    // The positions that moved since the last call.
    std::vector<FilePosition> take_changed();

private:
    std::map<std::string, DayFile> files_;
    std::vector<long long> saved_days_; // the days of the files earlier runs saved a position in
};

} // namespace alembra
