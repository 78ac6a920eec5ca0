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
    bool operator==(const FilePosition&) const = default;
};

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
// day's file how far it was read and never reads it again from before that, notices a file that was replaced or
// cut short, and carries a line torn across midnight whole into the old day.
class JournalFollower : private LineSink {
public:
    // resume: where a previous run stopped reading; used when the first file found is that very file.
    JournalFollower(std::filesystem::path folder, std::function<std::string()> day_file_name, FollowerTimings timings,
                    std::optional<FilePosition> resume, FollowerSink& sink);

    // Returns when the sink says the run is stopped.
    void follow();

    // The file being read and where its next whole line begins, with what the file held before it. Inside
    // FollowerSink::line it is the end of that line.
    std::optional<FilePosition> position();

private:
    struct Remembered {
        FileIdentity identity;
        std::uint64_t offset = 0; // where the next whole line begins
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
        };
        Ended ended = at_end;
        bool got_bytes = false; // something was read
        std::string error{};
    };

    bool catch_up(const std::string& today);
    bool read_old_day(const std::string& name, std::optional<FilePosition> from);
    std::optional<std::vector<std::pair<long long, std::string>>> days_between(long long after, long long until);
    void settle_first_start(const std::string& today, const PathInfo& info);
    bool follow_day(const std::string& today, const std::filesystem::path& path);
    bool open(const std::string& today, const std::filesystem::path& path, const PathInfo& info);
    Next read_to_end(const std::string& today, const std::filesystem::path& path);
    std::optional<Next> leave_old_day(const std::string& today, std::chrono::steady_clock::time_point& quiet_since);
    Read read_available(const std::string& name);
    Read hand_over_last_line(const std::string& name);
    Next leave_after_read_failure(const std::string& today, const std::string& error);
    void tell_following(const std::string& name, std::optional<FollowerNotice::Kind> note);
    void read_failure(const std::string& error);
    FileResult<std::uint64_t> open_file(const std::filesystem::path& path);
    FileOutcome restart_from_beginning(const std::string& today);
    void remember(const std::string& today);
    bool taken_or_read_again(std::uint64_t taken_to, const std::string& name);
    std::optional<Fingerprint> fingerprint_in_file(std::uint64_t offset);
    std::optional<FollowerNotice::Kind> bytes_before_differ(const FilePosition& from);

    bool line(std::string_view text) override;
    bool overlong() override;

    std::filesystem::path folder_;
    std::function<std::string()> day_file_name_;
    FollowerTimings timings_;
    std::optional<FilePosition> resume_;
    std::optional<FilePosition> verify_; // the resumed position, checked against the file's bytes once it is open
    FilePosition fingerprinted_;         // the last position whose fingerprint was read
    FollowerSink& sink_;

    std::map<std::string, Remembered> remembered_;   // per day's file name, for this run
    bool first_look_ = true;                         // only the file found at the run's first look is read from its end
    std::optional<FollowerNotice::Kind> first_note_; // what to say of that file when it is opened
    ReadOnlyFile file_;
    std::string file_name_;
    FileIdentity identity_;
    std::uint64_t base_ = 0;    // the file offset the splitter's count starts at
    std::uint64_t read_to_ = 0; // the file offset reading has reached
    LineSplitter splitter_;
    std::unique_ptr<char[]> buffer_;
};

} // namespace alembra
