#pragma once

#include "journal/fingerprint.h"
#include "journal/follower_notice.h"
#include "journal/follower_timings.h"
#include "journal/line_splitter.h"
#include "platform/file_io.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace alembra {

// A place in a day's file: where the next whole line begins.
struct FilePosition {
    std::string file_name;
    FileIdentity identity;
    std::uint64_t offset = 0;
    // What the file held before offset; without it a file is known again by its identity alone.
    std::optional<Fingerprint> fingerprint{};
    // When the file was made, where the system tells, and how long it was: an inode number given back to a new
    // file, or a file shorter than it was, is not the file the position was saved in.
    std::optional<std::uint64_t> born{}, size{};
    bool operator==(const FilePosition&) const = default;
};

struct ResumePlan;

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

// Follows the day's journal file in a folder as it grows and hands over its lines, each once: remembers for every
// day's file how far it was read and never reads it again from before that, whatever day the clock says it is,
// notices a file that was replaced or cut short, and goes on reading the other days' files it knows (yesterday's,
// which a game started before midnight keeps writing) at a slower pace, a line without its line break held until
// it has one.
class JournalFollower : private LineSink {
public:
    // saved: where previous runs stopped reading, one position a file; each file goes on from its own.
    JournalFollower(std::filesystem::path folder, std::function<std::string()> day_file_name, FollowerTimings timings,
                    std::vector<FilePosition> saved, FollowerSink& sink);

    // Returns when the sink says the run is stopped.
    void follow();

    // The file being read and where its next whole line begins, with what the file held before it. Inside
    // FollowerSink::line it is the end of that line.
    std::optional<FilePosition> position();

private:
    struct Remembered {
        FileIdentity identity;
        std::uint64_t offset = 0; // where the next whole line begins
        std::string first_bytes;  // the file's first bytes as they were read
    };
    // The file being read and how far.
    struct Reading {
        ReadOnlyFile file;
        std::string name;
        FileIdentity identity;
        std::optional<std::uint64_t> born;
        std::uint64_t base = 0;    // the file offset the splitter's count starts at
        std::uint64_t read_to = 0; // the file offset reading has reached
        std::string first_bytes;   // the file's first bytes when it was opened (or read from its start)
        LineSplitter splitter;
    };
    enum class Next { look_again, vanished, stop }; // vanished: look again, the file is gone from its path
    // How reading what the open file holds ended.
    struct Read {
        enum Ended {
            at_end,  // all of it read and taken
            again,   // the sink could not take the last of it: the file is set back to read it again
            closed,  // the same, but the file could not be set back: closed, to be opened again
            stopped, // the run was stopped
            failed,  // the file could not be read; error says why
            moved,   // another file (or none) is at its path now: left, to look again
        };
        Ended ended = at_end;
        bool got_bytes = false; // something was read
        std::string error{};
    };

    bool catch_up(const std::string& today, const std::string& from_day);
    bool read_old_day(const std::string& name);
    bool read_other_days(const std::string& today);
    bool read_other_day(const std::string& name);
    std::vector<std::string> other_days(const std::string& today) const;
    ResumePlan plan_for(const std::string& name, std::uint64_t size);
    bool first_bytes_changed();
    Next size_lags(const std::string& today);
    std::optional<std::vector<std::pair<long long, std::string>>> days_between(long long after, long long until);
    void settle_first_start(const std::string& today, const PathInfo& info);
    bool follow_day(const std::string& today, const std::filesystem::path& path);
    bool open(const std::string& today, const std::filesystem::path& path, const PathInfo& info);
    Next read_to_end(const std::string& today, const std::filesystem::path& path);
    Read read_available(const std::string& name);
    Next leave_after_read_failure(const std::string& today, const std::string& error);
    void tell_following(const std::string& name, std::optional<FollowerNotice::Kind> note);
    void read_failure(const std::string& error);
    FileResult<std::uint64_t> open_file(const std::filesystem::path& path);
    FileOutcome restart_from_beginning(const std::string& today);
    void remember(const std::string& today);
    bool taken_or_read_again(std::uint64_t taken_to, const std::string& name);
    std::optional<Fingerprint> fingerprint_in_file(std::uint64_t offset);
    std::optional<FollowerNotice::Kind> proof_fails(const FilePosition& from);

    bool line(std::string_view text) override;
    bool overlong() override;

    std::filesystem::path folder_;
    std::function<std::string()> day_file_name_;
    FollowerTimings timings_;
    std::map<std::string, FilePosition> saved_; // by file name: positions of earlier runs not yet gone on from
    std::optional<FilePosition> verify_; // the resumed position, checked against the file's bytes once it is open
    FilePosition fingerprinted_;         // the last position whose fingerprint was read
    FollowerSink& sink_;

    std::map<std::string, Remembered> remembered_;   // per day's file name, for this run
    bool first_look_ = true;                         // only the file found at the run's first look is read from its end
    std::optional<FollowerNotice::Kind> first_note_; // what to say of that file when it is opened
    Reading reading_;
    std::unique_ptr<char[]> buffer_;
    std::chrono::steady_clock::time_point next_other_look_{}; // of the other days' files
    std::chrono::steady_clock::time_point next_cut_short_{};  // a file taken as cut short once per pause at most
    std::chrono::steady_clock::time_point next_path_look_{};  // while a long read goes on
    std::optional<FileIdentity> size_lag_told_;               // the file last refused for yielding past its size
    std::set<std::string> other_day_failing_;                 // other days' files whose failure was said
};

} // namespace alembra
