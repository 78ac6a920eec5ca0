#pragma once

#include "journal/day_file_registry.h"
#include "journal/file_position.h"
#include "journal/follower_notice.h"
#include "journal/follower_timings.h"
#include "journal/line_splitter.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace alembra {

// What the follower hands over and asks for, on its own thread.
class FollowerSink : public LineSink {
public:
    virtual void notice(FollowerNotice notice) = 0;
    // The follower has nothing to read for this long: the sink may do other work in that time, and returns when
    // it is over (or a little later, when that work took longer).
    virtual void idle_for(std::chrono::milliseconds duration) = 0;
    virtual bool active() const = 0; // false once the run is stopped
    // The lines of one read have all been handed over; position() is where the next whole line begins. What the
    // lines asked for may be done together now. False: they could not be taken now; the follower reads them again
    // later, from the end of the last read that was taken.
    virtual bool look_done() { return true; }
};

// Follows every day's file of a journal folder as it grows and hands over each whole line once. It lists the
// folder's day files (at most every folder_poll), keeps in a registry where each file was read to, and reads every
// file that grows, whatever its date and whatever the clock says: yesterday's, which a game started before midnight
// keeps writing, a day's file made in the last seconds of its day, a file of a day the clock has not reached. The
// clock chooses only which file the status lines name ("today's") and, at a folder's very first start, that what is
// there already is skipped.
class JournalFollower {
public:
    // saved: where previous runs stopped reading, one position a file; each file goes on from its own.
    JournalFollower(std::filesystem::path folder, std::function<std::string()> day_file_name, FollowerTimings timings,
                    std::vector<FilePosition> saved, FollowerSink& sink);

    // Returns when the sink says the run is stopped.
    void follow();

    // Inside FollowerSink::line and look_done: the file whose lines are handed over and where its next whole line
    // begins, with what the file held before it.
    std::optional<FilePosition> position();
    // Where each file whose position moved since the last call is read to: what a run keeps.
    std::vector<FilePosition> take_changed_positions() { return registry_.take_changed(); }

private:
    using DayFile = DayFileRegistry::DayFile;
    class Taker;

    bool look_at_folder(bool& listed);
    static bool recent(const std::string& name, std::optional<long long> today);
    bool look_at_known(const std::string& name, DayFile& file);
    void take_up_new(const std::string& name, const PathInfo& info);
    void take_up(const std::string& name, DayFile& file);
    bool read_followed();
    bool read_file(const std::string& name, DayFile& file);
    bool check_size(const std::string& name, DayFile& file);
    bool read_again_from_start(const std::string& name, DayFile& file, FollowerNotice::Kind why);
    void let_go(DayFile& file);
    bool look_at_today();
    void let_quiet_files_go();
    void tell_failure(const std::string& name, DayFile& file, const FileOutcome& failure);
    void read_failure(const FileOutcome& failure);

    std::filesystem::path folder_;
    std::function<std::string()> day_file_name_;
    FollowerTimings timings_;
    FollowerSink& sink_;
    DayFileRegistry registry_;
    bool followed_before_;           // earlier runs saved positions in this folder
    std::unique_ptr<char[]> buffer_; // shared by the readers, one reading at a time
    DayFile* handing_ = nullptr;     // the file whose lines are being handed over

    std::string today_;
    bool first_look_ = true;
    bool following_told_ = false; // "following" was said of today's file
    std::size_t probe_turn_ = 0;  // which of the earlier days' files not followed are looked at by this listing
    std::chrono::steady_clock::time_point next_listing_{}, next_waiting_{}, next_cut_short_{};
};

} // namespace alembra
