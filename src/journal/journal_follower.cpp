#include "journal/journal_follower.h"

#include "journal/resume_plan.h"
#include "journal/today_filename.h"
#include "platform/not_regular_text.h"
#include "platform/utf8_path.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace alembra {

namespace {

constexpr std::size_t READ_CHUNK = 64 * 1024;

} // namespace

JournalFollower::JournalFollower(std::filesystem::path folder, std::function<std::string()> day_file_name,
                                 FollowerTimings timings, std::optional<FilePosition> resume, FollowerSink& sink)
    : folder_(std::move(folder)), day_file_name_(std::move(day_file_name)), timings_(timings),
      resume_(std::move(resume)), sink_(sink), buffer_(std::make_unique<char[]>(READ_CHUNK)) {}

void JournalFollower::follow() {
    while (sink_.active()) {
        const std::string today = day_file_name_();
        if (first_look_ && resume_ && journal_day(resume_->file_name) < journal_day(today) &&
            journal_day(resume_->file_name)) {
            if (!catch_up(today)) return;
            continue;
        }
        const std::filesystem::path path = folder_ / path_from_utf8(today);
        const FileResult<PathInfo> examined = examine_path(path);
        if (!examined) {
            read_failure(examined.error); // not the same as missing: the file may well be there
            continue;
        }
        const PathInfo& info = examined.value;
        if (info.kind == PathInfo::missing) {
            first_look_ = false; // whatever shows up here was written while we were following
            sink_.notice({FollowerNotice::waiting_for_file, today, {}});
            for (int step = 0; step < timings_.missing_steps; ++step) {
                if (!sink_.active()) return;
                sink_.idle_for(timings_.missing_step);
            }
            continue;
        }
        if (info.kind == PathInfo::other) {
            // A directory, a FIFO or a device in the file's place: nothing read there counts for the file that may
            // replace it. Each is said for what it is; a link to /dev/zero is no directory.
            remembered_.erase(today);
            first_look_ = false;
            std::error_code unknown;
            read_failure(std::filesystem::is_directory(path, unknown)
                             ? std::make_error_code(std::errc::is_a_directory).message()
                             : std::string(NOT_A_REGULAR_FILE));
            continue;
        }
        if (first_look_ || resume_) settle_first_start(today, info);
        if (!follow_day(today, path)) return;
    }
}

// Where the file found at the run's first look is read from, decided by what that look saw, so that it holds even
// while the file cannot be opened yet: what the game writes meanwhile is read once it can. Everything already in
// the file is skipped, unless the last run stopped reading this very file: then reading goes on where it stopped,
// or from the start when the file was replaced or cut short meanwhile, as during a run.
void JournalFollower::settle_first_start(const std::string& today, const PathInfo& info) {
    // Found at the first look: what was there before the run is skipped. Found later: all of it is new.
    std::uint64_t start = first_look_ ? info.size : 0;
    if (resume_ && resume_->file_name == today) {
        const ResumePlan plan = plan_resume(*resume_, info.size, info.identity);
        start = plan.start;
        first_note_ = plan.note ? plan.note : FollowerNotice::resumed;
        if (plan.check_bytes) verify_ = resume_;
    }
    remembered_[today] = Remembered{info.identity, start};
    first_look_ = false;
    resume_.reset();
}

// Follows one day's file. False when the run was stopped, true to look for the day's file again.
bool JournalFollower::follow_day(const std::string& today, const std::filesystem::path& path) {
    const FileResult<std::uint64_t> opened = open_file(path);
    if (!opened) {
        read_failure(opened.error);
        return true;
    }
    const std::uint64_t size = opened.value;

    std::uint64_t start = 0;
    std::optional<FollowerNotice::Kind> note = std::exchange(first_note_, std::nullopt);
    if (const auto known = remembered_.find(today); known != remembered_.end()) {
        // Never again from before where reading had reached.
        const ResumePlan plan = plan_resume({today, known->second.identity, known->second.offset}, size, identity_);
        start = plan.start;
        if (plan.note) note = plan.note;
    }

    if (verify_ && verify_->file_name == today) {
        const FilePosition expected = *std::exchange(verify_, std::nullopt);
        if (start == expected.offset) {
            if (const auto differs = bytes_before_differ(expected)) {
                start = 0;
                note = differs;
            }
        }
    }

    if (const FileOutcome sought = file_.seek(start); !sought) {
        file_.close();
        read_failure(sought.error);
        return true;
    }
    file_name_ = today;
    base_ = start;
    read_to_ = start;
    splitter_.reset(); // a line torn where reading stopped is read again whole
    remember(today);

    tell_following(today, note);

    const Next next = read_to_end(today, path);
    // A file that vanished from its path stays open where the platform asks for it, until another file is opened:
    // its identity cannot then be handed to whatever the game writes there next.
    if (next != Next::vanished || !HOLD_VANISHED_FILE) file_.close();
    return next != Next::stop;
}

JournalFollower::Next JournalFollower::read_to_end(const std::string& today, const std::filesystem::path& path) {
    // After midnight: nothing has been read from the old file since then (the epoch while something was).
    std::chrono::steady_clock::time_point quiet_since{};
    // Why the file is to be left, once it has been read to its end one last time: what the game wrote between the
    // last read and the look that found the change still counts.
    enum class Leave { no, vanished, elsewhere, new_day } leave = Leave::no;
    while (sink_.active()) {
        const Read read = read_available(today);
        if (read.ended == Read::stopped) return Next::stop;
        if (read.ended == Read::closed) return Next::look_again;
        if (read.ended == Read::failed) return leave_after_read_failure(today, read.error);
        if (read.got_bytes) quiet_since = {};

        switch (leave) {
        case Leave::no:
            break;
        case Leave::vanished:
            return Next::vanished;
        case Leave::elsewhere:
            return Next::look_again;
        case Leave::new_day:
            if (const std::optional<Next> next = leave_old_day(today, quiet_since)) return *next;
            continue;
        }

        // At the end for now: is the path still the file we hold, and at least as long as we have read?
        const FileResult<PathInfo> examined = examine_path(path);
        if (!examined) return leave_after_read_failure(today, examined.error);
        const PathInfo& info = examined.value;
        if (info.kind == PathInfo::missing)
            leave = Leave::vanished;
        else if (info.kind != PathInfo::file || info.identity != identity_)
            leave = Leave::elsewhere;
        else if (info.size < read_to_) {
            if (const FileOutcome restarted = restart_from_beginning(today); !restarted)
                return leave_after_read_failure(today, restarted.error);
            continue;
        } else if (day_file_name_() != today)
            leave = Leave::new_day;
        else
            sink_.idle_for(timings_.idle_poll);
    }
    return Next::stop;
}

// After midnight, once the old day's file has been read to its end for now. A game that opened the old file goes
// on writing to it after midnight, until it restarts: the old file is followed until it has been quiet for a while
// (a last line still being written included), and its position is what is saved meanwhile, so a restart catches it
// up too. Then its last line is handed over and the day's file is looked for; nullopt: not yet, read on.
std::optional<JournalFollower::Next>
JournalFollower::leave_old_day(const std::string& today, std::chrono::steady_clock::time_point& quiet_since) {
    const auto now = std::chrono::steady_clock::now();
    if (quiet_since == std::chrono::steady_clock::time_point{}) quiet_since = now;
    if (now - quiet_since < timings_.day_change_grace) {
        sink_.idle_for(timings_.idle_poll);
        return std::nullopt;
    }
    const Read last = hand_over_last_line(today);
    if (last.ended == Read::stopped) return Next::stop;
    if (last.ended == Read::again) { // the old day's last lines wait in its file
        quiet_since = {};
        return std::nullopt;
    }
    return Next::look_again;
}

// The one loop that reads a day's file: from where reading has reached to the file's end for now, chunk by chunk,
// each chunk's lines handed over and the read offered as done. A read the sink cannot take now is read again from
// where the last one that was taken ended (closed: the file could not be set back there).
JournalFollower::Read JournalFollower::read_available(const std::string& name) {
    Read outcome;
    const ChunkedRead read = read_in_chunks(file_, buffer_.get(), READ_CHUNK, [&](std::string_view chunk) {
        outcome.got_bytes = true;
        const std::uint64_t taken_to = base_ + splitter_.line_end();
        read_to_ += chunk.size();
        const bool go_on = splitter_.feed(chunk, *this);
        remember(name);
        if (!go_on || !sink_.active()) {
            outcome.ended = Read::stopped;
            return false;
        }
        if (!taken_or_read_again(taken_to, name) && !file_.is_open()) {
            outcome.ended = Read::closed;
            return false;
        }
        return true;
    });
    if (read.ended == ChunkedRead::failed) return {Read::failed, outcome.got_bytes, read.failure.error};
    return outcome;
}

// Hands over the line the file ends in without a line break, once the game has moved on to another day's file,
// and offers it as done: at_end when it was taken, again when it is to be read again (closed: the file could not
// be set back), stopped when the run was.
JournalFollower::Read JournalFollower::hand_over_last_line(const std::string& name) {
    const std::uint64_t taken_to = base_ + splitter_.line_end();
    const bool go_on = splitter_.finish(*this);
    remember(name);
    if (!go_on) return {Read::stopped};
    // While the file is open: its position is saved with what it held.
    if (taken_or_read_again(taken_to, name)) return {Read::at_end};
    return {file_.is_open() ? Read::again : Read::closed};
}

JournalFollower::Next JournalFollower::leave_after_read_failure(const std::string& today, const std::string& error) {
    remember(today); // reading goes on from here once the file can be read again
    file_.close();
    read_failure(error);
    return Next::look_again;
}

void JournalFollower::tell_following(const std::string& name, std::optional<FollowerNotice::Kind> note) {
    sink_.notice({FollowerNotice::following, name, {}});
    if (note) sink_.notice({*note, name, {}});
}

void JournalFollower::read_failure(const std::string& error) {
    sink_.notice({FollowerNotice::read_failed, {}, error});
    sink_.idle_for(timings_.read_failure_pause); // the run's flag is looked at afterwards
}

// Opens the day's file at path as the one being read: its identity, and its size as the result.
FileResult<std::uint64_t> JournalFollower::open_file(const std::filesystem::path& path) {
    const FileOutcome opened = file_.open(path);
    const FileResult<FileIdentity> identity = opened ? file_.identity() : FileResult<FileIdentity>{false, opened.error};
    FileResult<std::uint64_t> size = identity ? file_.size() : FileResult<std::uint64_t>{false, identity.error};
    if (!size) {
        file_.close();
        return size;
    }
    identity_ = identity.value;
    return size;
}

FileOutcome JournalFollower::restart_from_beginning(const std::string& today) {
    if (FileOutcome sought = file_.seek(0); !sought) return sought;
    base_ = 0;
    read_to_ = 0;
    splitter_.reset();
    remember(today);
    sink_.notice({FollowerNotice::cut_short, today, {}});
    return {};
}

// Hands over the end of a read. When the sink cannot take it now, reading goes back to where the last read that
// was taken ended, after the read-failure pause: the journal keeps those lines meanwhile. False then; the file is
// closed when it cannot be set back.
bool JournalFollower::taken_or_read_again(std::uint64_t taken_to, const std::string& name) {
    if (sink_.look_done()) return true;
    base_ = read_to_ = taken_to;
    splitter_.reset();
    remember(name);
    if (const FileOutcome sought = file_.seek(taken_to); !sought) {
        file_.close();
        read_failure(sought.error);
        return false;
    }
    sink_.idle_for(timings_.read_failure_pause);
    return false;
}

void JournalFollower::remember(const std::string& today) {
    remembered_[today] = Remembered{identity_, base_ + splitter_.line_end()};
}

std::optional<FilePosition> JournalFollower::position() {
    if (file_name_.empty()) return std::nullopt;
    FilePosition at{file_name_, identity_, base_ + splitter_.line_end()};
    const bool known = fingerprinted_.file_name == at.file_name && fingerprinted_.identity == at.identity &&
                       fingerprinted_.offset == at.offset && fingerprinted_.fingerprint;
    if (!known) {
        fingerprinted_ = at;
        if (file_.is_open()) fingerprinted_.fingerprint = fingerprint_in_file(at.offset);
    }
    at.fingerprint = fingerprinted_.fingerprint;
    return at;
}

// What the open file holds before offset, read without moving the reading position; nullopt when it cannot be
// read or holds less.
std::optional<Fingerprint> JournalFollower::fingerprint_in_file(std::uint64_t offset) {
    const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(offset, FINGERPRINT_BYTES));
    char head[FINGERPRINT_BYTES], tail[FINGERPRINT_BYTES];
    const FileResult<std::size_t> got_head = file_.read_at(0, head, length);
    const FileResult<std::size_t> got_tail = file_.read_at(offset - length, tail, length);
    if (!got_head || !got_tail || got_head.value != length || got_tail.value != length) return std::nullopt;
    return fingerprint_of(std::string_view(head, length), std::string_view(tail, length));
}

// What to say when the open file holds other bytes before from's offset than it was saved with: the same file
// rewritten, or another; nullopt when they are the same.
std::optional<FollowerNotice::Kind> JournalFollower::bytes_before_differ(const FilePosition& from) {
    if (fingerprint_in_file(from.offset) == from.fingerprint) return std::nullopt;
    return from.identity == identity_ ? FollowerNotice::rewritten : FollowerNotice::replaced;
}

bool JournalFollower::line(std::string_view text) {
    return sink_.line(text);
}

bool JournalFollower::overlong() {
    return sink_.overlong();
}

} // namespace alembra
