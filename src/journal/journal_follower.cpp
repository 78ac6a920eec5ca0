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
                                 FollowerTimings timings, std::vector<FilePosition> saved, FollowerSink& sink)
    : folder_(std::move(folder)), day_file_name_(std::move(day_file_name)), timings_(timings), sink_(sink),
      buffer_(std::make_unique<char[]>(READ_CHUNK)) {
    for (FilePosition& position : saved) {
        std::string name = position.file_name;
        saved_.insert_or_assign(std::move(name), std::move(position));
    }
}

void JournalFollower::follow() {
    while (sink_.active()) {
        const std::string today = day_file_name_();
        if (first_look_ && !saved_.count(today)) {
            // The last run stopped reading an earlier day's file: the days since are caught up first.
            std::optional<std::pair<long long, std::string>> latest;
            for (const auto& [name, position] : saved_)
                if (const auto day = journal_day(name); day && (!latest || *day > latest->first)) latest = {*day, name};
            if (latest && journal_day(today) && latest->first < *journal_day(today)) {
                if (!catch_up(today, latest->second)) return;
                continue;
            }
        }
        const std::filesystem::path path = folder_ / path_from_utf8(today);
        const FileResult<PathInfo> examined = examine_path(path);
        if (!examined) {
            read_failure(examined.error); // not the same as missing: the file may well be there
            continue;
        }
        const PathInfo& info = examined.value;
        if (info.kind == PathInfo::missing) {
            if (first_look_) settle_first_start(today, info);
            sink_.notice({FollowerNotice::waiting_for_file, today, {}});
            for (int step = 0; step < timings_.missing_steps; ++step) {
                if (!sink_.active()) return;
                if (!read_other_days(today)) return; // after midnight the game may write on in yesterday's
                sink_.idle_for(timings_.missing_step);
            }
            continue;
        }
        if (info.kind == PathInfo::other) {
            // A directory, a FIFO or a device in the file's place: nothing read there counts for the file that may
            // replace it. Each is said for what it is; a link to /dev/zero is no directory.
            remembered_.erase(today);
            saved_.erase(today);
            if (first_look_) settle_first_start(today, info);
            std::error_code unknown;
            read_failure(std::filesystem::is_directory(path, unknown)
                             ? std::make_error_code(std::errc::is_a_directory).message()
                             : std::string(NOT_A_REGULAR_FILE));
            continue;
        }
        if (first_look_) settle_first_start(today, info);
        if (!follow_day(today, path)) return;
    }
}

// Where the file found at the run's first look is read from, decided by what that look saw, so that it holds even
// while the file cannot be opened yet: what the game writes meanwhile is read once it can. Everything already in
// the file is skipped, unless a last run stopped reading this very file: then reading goes on where it stopped, or
// from the start when the file was replaced or cut short meanwhile, as during a run. Yesterday's file, which a game
// started before midnight still writes, is followed from its end too when no run read it.
void JournalFollower::settle_first_start(const std::string& today, const PathInfo& info) {
    first_look_ = false;
    if (const std::string yesterday = day_before(today);
        !yesterday.empty() && !saved_.count(yesterday) && !remembered_.count(yesterday)) {
        const FileResult<PathInfo> before = examine_path(folder_ / path_from_utf8(yesterday));
        if (before && before.value.kind == PathInfo::file)
            remembered_[yesterday] = Remembered{before.value.identity, before.value.size, {}};
    }
    if (info.kind != PathInfo::file) return; // whatever shows up here was written while we were following
    std::uint64_t start = info.size;
    if (const auto saved = saved_.find(today); saved != saved_.end()) {
        const ResumePlan plan = plan_resume(saved->second, info.size, info.identity);
        start = plan.start;
        first_note_ = plan.note ? plan.note : FollowerNotice::resumed;
        if (plan.check_bytes || plan.start != 0) verify_ = saved->second;
        saved_.erase(saved);
    }
    remembered_[today] = Remembered{info.identity, start, {}};
}

// Follows one day's file. False when the run was stopped, true to look for the day's file again.
bool JournalFollower::follow_day(const std::string& today, const std::filesystem::path& path) {
    const FileResult<std::uint64_t> opened = open_file(path);
    if (!opened) {
        read_failure(opened.error);
        return true;
    }
    const std::uint64_t size = opened.value;

    const std::optional<FollowerNotice::Kind> first_note = std::exchange(first_note_, std::nullopt);
    ResumePlan plan = plan_for(today, size);
    std::optional<FollowerNotice::Kind> note = plan.note ? plan.note : first_note;
    if (verify_ && verify_->file_name == today) {
        const FilePosition expected = *std::exchange(verify_, std::nullopt);
        if (plan.start == expected.offset) {
            if (const auto differs = proof_fails(expected)) {
                plan.start = 0;
                note = differs;
            }
        }
    }

    if (const FileOutcome sought = reading_.file.seek(plan.start); !sought) {
        reading_.file.close();
        read_failure(sought.error);
        return true;
    }
    reading_.name = today;
    reading_.base = plan.start;
    reading_.read_to = plan.start;
    reading_.splitter.reset(); // a line torn where reading stopped is read again whole
    remember(today);

    tell_following(today, note);

    const Next next = read_to_end(today, path);
    // A file that vanished from its path stays open where the platform asks for it, until another file is opened:
    // its identity cannot then be handed to whatever the game writes there next.
    if (next != Next::vanished || !HOLD_VANISHED_FILE) reading_.file.close();
    return next != Next::stop;
}

// Where reading goes on in the file just opened as name, of this size: from where this run left it, else from
// where an earlier run did (once its proof holds), else from its start.
ResumePlan JournalFollower::plan_for(const std::string& name, std::uint64_t size) {
    if (const auto known = remembered_.find(name); known != remembered_.end()) {
        const ResumePlan plan =
            plan_resume({name, known->second.identity, known->second.offset}, size, reading_.identity);
        // Shorter than what it gave, yet the same first bytes: a size that lags (refused once read on), not a cut.
        const std::string& first = known->second.first_bytes;
        if (plan.note == FollowerNotice::cut_short && !first.empty() &&
            std::string_view(reading_.first_bytes).substr(0, first.size()) == first)
            return {known->second.offset, std::nullopt};
        return plan;
    }
    const auto saved = saved_.find(name);
    if (saved == saved_.end()) return {};
    const FilePosition from = saved->second;
    saved_.erase(saved);
    ResumePlan plan = plan_resume(from, size, reading_.identity, reading_.born);
    if (plan.start != 0) {
        if (const auto differs = proof_fails(from)) plan = {0, differs};
    }
    if (!plan.note) plan.note = FollowerNotice::resumed;
    return plan;
}

JournalFollower::Next JournalFollower::read_to_end(const std::string& today, const std::filesystem::path& path) {
    // Why the file is to be left, once it has been read to its end one last time: what the game wrote between the
    // last read and the look that found the change still counts.
    enum class Leave { no, vanished, elsewhere, new_day } leave = Leave::no;
    while (sink_.active()) {
        const Read read = read_available(today);
        if (read.ended == Read::stopped) return Next::stop;
        if (read.ended == Read::closed) return Next::look_again;
        if (read.ended == Read::failed) return leave_after_read_failure(today, read.error);
        if (read.ended == Read::moved) leave = Leave::elsewhere;

        switch (leave) {
        case Leave::no:
            break;
        case Leave::vanished:
            return Next::vanished;
        case Leave::elsewhere:
        case Leave::new_day: // the old day's file is read on among the other days', its last line held
            return Next::look_again;
        }

        // At the end for now: is the path still the file we hold, and at least as long as we have read?
        const FileResult<PathInfo> examined = examine_path(path);
        if (!examined) return leave_after_read_failure(today, examined.error);
        const PathInfo& info = examined.value;
        if (info.kind == PathInfo::missing)
            leave = Leave::vanished;
        else if (info.kind != PathInfo::file || info.identity != reading_.identity)
            leave = Leave::elsewhere;
        else if (info.size < reading_.read_to) {
            // Shorter than what it gave: cut short only when its first bytes changed, and once a pause at most; a
            // file that yields more than its size (a link to a /proc file, a stale network size) is read no further.
            if (!first_bytes_changed()) return size_lags(today);
            if (std::chrono::steady_clock::now() < next_cut_short_) {
                sink_.idle_for(timings_.idle_poll);
                continue;
            }
            next_cut_short_ = std::chrono::steady_clock::now() + timings_.read_failure_pause;
            if (const FileOutcome restarted = restart_from_beginning(today); !restarted)
                return leave_after_read_failure(today, restarted.error);
            continue;
        } else if (day_file_name_() != today)
            leave = Leave::new_day;
        else {
            if (!read_other_days(today)) return Next::stop;
            sink_.idle_for(timings_.idle_poll);
        }
    }
    return Next::stop;
}

// The file gave more than the size the system gives it: said once a file, and left for the read-failure pause;
// reading goes on from where it stopped, so nothing it gave is handed over twice.
JournalFollower::Next JournalFollower::size_lags(const std::string& today) {
    remember(today);
    if (size_lag_told_ != reading_.identity) {
        size_lag_told_ = reading_.identity;
        sink_.notice({FollowerNotice::size_lags, today, {}});
    }
    reading_.file.close();
    sink_.idle_for(timings_.read_failure_pause);
    return Next::look_again;
}

// Whether the open file's first bytes differ from those it had when it was opened or last read from its start.
bool JournalFollower::first_bytes_changed() {
    char now[FINGERPRINT_BYTES];
    const std::size_t length = reading_.first_bytes.size();
    const FileResult<std::size_t> got = reading_.file.read_at(0, now, length);
    if (!got) return true;
    return std::string_view(now, got.value) != reading_.first_bytes;
}

// The one loop that reads a day's file: from where reading has reached to the file's end for now, chunk by chunk,
// each chunk's lines handed over and the read offered as done. A read the sink cannot take now is read again from
// where the last one that was taken ended (closed: the file could not be set back there). Holes of a sparse file
// are passed over where the system tells them, and during a long read the path is looked at now and then: another
// file put in this one's place is not kept waiting until this one is read to its end.
JournalFollower::Read JournalFollower::read_available(const std::string& name) {
    Read outcome;
    const auto skip_hole = [&]() {
        const FileResult<std::uint64_t> skipped = reading_.file.skip_hole();
        if (!skipped || skipped.value == 0) return true;
        reading_.read_to += skipped.value;
        return reading_.splitter.pass_over(skipped.value, *this);
    };
    const auto path_moved = [&]() {
        const auto now = std::chrono::steady_clock::now();
        if (now < next_path_look_) return false;
        next_path_look_ = now + timings_.path_look;
        const FileResult<PathInfo> examined = examine_path(folder_ / path_from_utf8(name));
        return examined && (examined.value.kind != PathInfo::file || examined.value.identity != reading_.identity);
    };
    next_path_look_ = std::chrono::steady_clock::now() + timings_.path_look;
    if (!skip_hole()) return {Read::stopped};
    const ChunkedRead read = read_in_chunks(reading_.file, buffer_.get(), READ_CHUNK, [&](std::string_view chunk) {
        outcome.got_bytes = true;
        const std::uint64_t taken_to = reading_.base + reading_.splitter.line_end();
        if (reading_.read_to < FINGERPRINT_BYTES && reading_.first_bytes.size() == reading_.read_to)
            reading_.first_bytes.append(chunk.substr(0, FINGERPRINT_BYTES - reading_.read_to));
        reading_.read_to += chunk.size();
        const bool go_on = reading_.splitter.feed(chunk, *this) && skip_hole();
        remember(name);
        if (!go_on || !sink_.active()) {
            outcome.ended = Read::stopped;
            return false;
        }
        if (!taken_or_read_again(taken_to, name)) {
            if (!reading_.file.is_open()) outcome.ended = Read::closed;
            return reading_.file.is_open();
        }
        if (path_moved()) {
            outcome.ended = Read::moved;
            return false;
        }
        return true;
    });
    if (read.ended == ChunkedRead::failed) return {Read::failed, outcome.got_bytes, read.failure.error};
    return outcome;
}

JournalFollower::Next JournalFollower::leave_after_read_failure(const std::string& today, const std::string& error) {
    remember(today); // reading goes on from here once the file can be read again
    reading_.file.close();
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
    const FileOutcome opened = reading_.file.open(path);
    const FileResult<FileIdentity> identity =
        opened ? reading_.file.identity() : FileResult<FileIdentity>{false, opened.error};
    FileResult<std::uint64_t> size = identity ? reading_.file.size() : FileResult<std::uint64_t>{false, identity.error};
    if (!size) {
        reading_.file.close();
        return size;
    }
    reading_.identity = identity.value;
    reading_.born = reading_.file.born();
    char first[FINGERPRINT_BYTES];
    const FileResult<std::size_t> got = reading_.file.read_at(0, first, sizeof first);
    reading_.first_bytes.assign(first, got ? got.value : 0);
    return size;
}

FileOutcome JournalFollower::restart_from_beginning(const std::string& today) {
    if (FileOutcome sought = reading_.file.seek(0); !sought) return sought;
    reading_.base = 0;
    reading_.read_to = 0;
    reading_.first_bytes.clear();
    reading_.splitter.reset();
    remember(today);
    sink_.notice({FollowerNotice::cut_short, today, {}});
    return {};
}

// Hands over the end of a read. When the sink cannot take it now, reading goes back to where the last read that
// was taken ended, after the read-failure pause: the journal keeps those lines meanwhile. False then; the file is
// closed when it cannot be set back.
bool JournalFollower::taken_or_read_again(std::uint64_t taken_to, const std::string& name) {
    if (sink_.look_done()) return true;
    reading_.base = reading_.read_to = taken_to;
    reading_.splitter.reset();
    remember(name);
    if (const FileOutcome sought = reading_.file.seek(taken_to); !sought) {
        reading_.file.close();
        read_failure(sought.error);
        return false;
    }
    sink_.idle_for(timings_.read_failure_pause);
    return false;
}

void JournalFollower::remember(const std::string& today) {
    remembered_[today] =
        Remembered{reading_.identity, reading_.base + reading_.splitter.line_end(), reading_.first_bytes};
}

std::optional<FilePosition> JournalFollower::position() {
    if (reading_.name.empty()) return std::nullopt;
    FilePosition at{reading_.name, reading_.identity, reading_.base + reading_.splitter.line_end()};
    const bool known = fingerprinted_.file_name == at.file_name && fingerprinted_.identity == at.identity &&
                       fingerprinted_.offset == at.offset && fingerprinted_.fingerprint;
    if (!known) {
        fingerprinted_ = at;
        if (reading_.file.is_open()) fingerprinted_.fingerprint = fingerprint_in_file(at.offset);
    }
    at.fingerprint = fingerprinted_.fingerprint;
    at.born = reading_.born;
    if (reading_.file.is_open()) {
        if (const FileResult<std::uint64_t> size = reading_.file.size()) at.size = size.value;
    }
    return at;
}

// What the open file holds before offset, read without moving the reading position; nullopt when it cannot be
// read or holds less.
std::optional<Fingerprint> JournalFollower::fingerprint_in_file(std::uint64_t offset) {
    const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(offset, FINGERPRINT_BYTES));
    char head[FINGERPRINT_BYTES], tail[FINGERPRINT_BYTES];
    const FileResult<std::size_t> got_head = reading_.file.read_at(0, head, length);
    const FileResult<std::size_t> got_tail = reading_.file.read_at(offset - length, tail, length);
    if (!got_head || !got_tail || got_head.value != length || got_tail.value != length) return std::nullopt;
    return fingerprint_of(std::string_view(head, length), std::string_view(tail, length));
}

// What to say when the open file is not the one from was saved in: the same identity with another birth (a new file
// given the old one's number), or other bytes before from's offset (the same file rewritten, or another); nullopt
// when it is.
std::optional<FollowerNotice::Kind> JournalFollower::proof_fails(const FilePosition& from) {
    if (from.identity == reading_.identity && from.born && reading_.born && *from.born != *reading_.born)
        return FollowerNotice::replaced;
    if (!from.fingerprint || fingerprint_in_file(from.offset) == from.fingerprint) return std::nullopt;
    return from.identity == reading_.identity ? FollowerNotice::rewritten : FollowerNotice::replaced;
}

bool JournalFollower::line(std::string_view text) {
    return sink_.line(text);
}

bool JournalFollower::overlong() {
    return sink_.overlong();
}

} // namespace alembra
