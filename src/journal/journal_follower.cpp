#include "journal/journal_follower.h"

#include "journal/today_filename.h"
#include "platform/utf8_path.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace alembra {

namespace {

constexpr std::size_t READ_CHUNK = 64 * 1024;
// A listing reads at most this many names: a folder that holds more (a share that lists for ever) does not hold the
// run, and a journal folder holds a few thousand at most.
constexpr std::size_t MAX_LISTED_NAMES = 100000;
constexpr std::size_t PROBE_SPREAD = 10;
// At most this many files open at once, beside today's: a folder of many days that comes back holds no file open
// for each.
constexpr std::size_t MAX_READERS = 32;

using Clock = std::chrono::steady_clock;

} // namespace

// Hands a reader's lines to the sink; a read taken moves the file's position to where the reader's next whole line
// begins, taken from that reader alone.
class JournalFollower::Taker : public ReadTaker {
public:
    Taker(JournalFollower& follower, const std::string& name, DayFile& file)
        : follower_(follower), name_(name), file_(file), next_path_look_(Clock::now() + follower.timings_.path_look) {}

    bool line(std::string_view text) override { return follower_.sink_.line(text); }
    bool overlong() override { return follower_.sink_.overlong(); }
    bool active() const override { return follower_.sink_.active(); }
    bool taken() override {
        if (!follower_.sink_.look_done()) return false;
        follower_.registry_.commit(file_, file_.reader->position());
        return true;
    }
    // During a long read the path is looked at now and then: another file put in this one's place is not kept
    // waiting until this one is read to its end.
    bool moved() override {
        const auto now = Clock::now();
        if (now < next_path_look_) return false;
        next_path_look_ = now + follower_.timings_.path_look;
        const FileResult<PathInfo> examined = examine_path(follower_.folder_ / path_from_utf8(name_));
        return examined &&
               (examined.value.kind != PathInfo::file || examined.value.identity != file_.reader->identity());
    }

private:
    JournalFollower& follower_;
    const std::string& name_;
    DayFile& file_;
    Clock::time_point next_path_look_;
};

JournalFollower::JournalFollower(std::filesystem::path folder, std::function<std::string()> day_file_name,
                                 FollowerTimings timings, std::vector<FilePosition> saved, FollowerSink& sink)
    : folder_(std::move(folder)), day_file_name_(std::move(day_file_name)), timings_(timings), sink_(sink),
      registry_(std::move(saved)), followed_before_(!registry_.files().empty()),
      buffer_(std::make_unique<char[]>(READ_CHUNK)) {}

void JournalFollower::follow() {
    while (sink_.active()) {
        const std::string today = day_file_name_();
        const auto now = Clock::now();
        const bool new_day = today != today_;
        if (new_day) { // the new day's file is looked for at once
            today_ = today;
            following_told_ = false;
            next_waiting_ = {};
        }
        bool listed = false;
        if (new_day || now >= next_listing_) {
            next_listing_ = now + timings_.folder_poll;
            if (!look_at_folder(listed)) return;
            let_quiet_files_go();
        }
        if (!read_followed()) return;
        const bool today_looked_at = look_at_today();
        // What the first listing of the folder finds was there before the run: a folder away at the start (an
        // unplugged drive, a rename under way) is not new when it comes back.
        if (listed) first_look_ = false;
        if (today_looked_at) sink_.idle_for(timings_.idle_poll);
    }
}

// Lists the folder's day files: those not known yet are taken up, the known ones looked at. A known file that is
// not listed is looked at only while it is followed (it may have gone); a folder that cannot be listed whole
// changes nothing of what is known (a share that is away for a while), and every known file is looked at. listed:
// whether the folder could be listed. False when the run was stopped.
bool JournalFollower::look_at_folder(bool& listed) {
    std::vector<std::pair<std::string, PathInfo>> unknown;
    std::error_code error;
    std::size_t names = 0;
    std::filesystem::directory_iterator entry(folder_, error), end;
    listed = !error;
    for (; !error && entry != end && names < MAX_LISTED_NAMES; entry.increment(error), ++names) {
        std::string name = utf8_from_path(entry->path().filename());
        if (!journal_day(name)) continue;
        if (DayFile* known = registry_.find(name)) {
            known->listed = true;
            continue;
        }
        const FileResult<PathInfo> examined = examine_path(entry->path());
        if (examined && examined.value.kind == PathInfo::file) unknown.emplace_back(std::move(name), examined.value);
    }
    const bool whole = !error && names < MAX_LISTED_NAMES;
    // A file of an earlier day that is not followed is looked at once in PROBE_SPREAD listings, in turn, so that a
    // year of files costs a few looks a listing; today's, yesterday's and later ones at every listing.
    const std::optional<long long> today = journal_day(today_);
    ++probe_turn_;
    std::size_t index = 0;
    for (auto& [name, file] : registry_.files()) {
        const bool listed_now = std::exchange(file.listed, false);
        const bool turn = (index++ + probe_turn_) % PROBE_SPREAD == 0;
        const bool look =
            file.reader || ((listed_now || !whole) && (recent(name, today) || turn || file.from_earlier_run));
        if (look && !look_at_known(name, file)) return false;
    }
    for (const auto& [name, info] : unknown)
        take_up_new(name, info);
    return true;
}

// Whether name is of yesterday, today or a later day, by the clock's today; any name when the clock tells none.
bool JournalFollower::recent(const std::string& name, std::optional<long long> today) {
    const std::optional<long long> day = journal_day(name);
    return !today || !day || day_after(*day) >= *today;
}

// A known file: one that is not followed is taken up when it is another file now or its size changed; one that is
// followed and gone from its path is read to its end, and one replaced there is taken up as the new file (the old
// one let go only then, so that its identity cannot be handed to the newcomer). False when the run was stopped.
bool JournalFollower::look_at_known(const std::string& name, DayFile& file) {
    const FileResult<PathInfo> examined = examine_path(folder_ / path_from_utf8(name));
    if (!examined) { // looked at again next time; a followed file is read on meanwhile
        if (file.reader || name == today_) tell_failure(name, file, examined.outcome());
        return sink_.active();
    }
    const PathInfo& info = examined.value;
    if (!file.reader) {
        if (info.kind != PathInfo::file) return true;
        if (!file.from_earlier_run && file.seen_identity == info.identity && file.seen_size == info.size) return true;
        take_up(name, file);
        return true;
    }
    file.vanished = info.kind == PathInfo::missing;
    if (info.kind == PathInfo::file && info.identity == file.reader->identity()) return true;
    // What the game wrote before the file went is read first.
    if (!read_file(name, file)) return false;
    if (!file.reader) return true;
    if (info.kind == PathInfo::missing) {
        if (!HOLD_VANISHED_FILE) let_go(file);
        return true;
    }
    if (info.kind == PathInfo::other) {
        let_go(file);
        file.seen_identity.reset();
        return true;
    }
    take_up(name, file);
    return true;
}

// A day's file listed for the first time: from its start, or from its end when it was there before anything of the
// folder was followed (see read_whole_when_new), known then by the bytes before its end, so that a copy of it put
// in its place later is not taken for another file. Kept among the positions to save when it is read whole, or at
// a folder's very first start when it is of yesterday or later (the files a game may write on while the agent is
// closed); opened as soon as it has something to read, or is today's.
void JournalFollower::take_up_new(const std::string& name, const PathInfo& info) {
    const bool whole = registry_.read_whole_when_new(name, first_look_, today_);
    FilePosition at{name, info.identity, whole ? 0 : info.size};
    if (!whole) {
        DayFileReader reader;
        if (reader.open(folder_ / path_from_utf8(name), name) && reader.start_at(info.size)) at = reader.position();
    }
    DayFile& file = registry_.add(name, at);
    file.changed = whole || (!followed_before_ && recent(name, journal_day(today_)));
    file.seen_identity = info.identity;
    file.seen_size = info.size;
    if (whole || name == today_) take_up(name, file);
}

// Opens the file at name's path as file's reader, going on where the registry says, and says so: today's file as
// the one followed, another only when it was found changed, or when an earlier run's position is gone on from with
// something to read. A past day's file with nothing to read is let go again at once: a folder of many files that
// comes back holds no file open for each.
void JournalFollower::take_up(const std::string& name, DayFile& file) {
    DayFileReader reader;
    const FileResult<std::uint64_t> opened = reader.open(folder_ / path_from_utf8(name), name);
    if (!opened) {
        file.seen_identity.reset(); // tried again at the next look
        tell_failure(name, file, opened.outcome());
        return;
    }
    DayFileRegistry::Resume plan = registry_.resume(file, reader, opened.value);
    const bool earlier_run = std::exchange(file.from_earlier_run, false);
    const bool another = plan.note.has_value();
    if (earlier_run && !plan.note) plan.note = FollowerNotice::resumed;
    if (const FileOutcome sought = reader.start_at(plan.start); !sought) {
        file.from_earlier_run = earlier_run;
        tell_failure(name, file, sought);
        return;
    }
    file.reader = std::move(reader); // the one it replaces, if any, is closed now
    file.grew_at = Clock::now();
    file.failure_told = false;
    file.vanished = false;
    if (another) {
        registry_.reset(file, file.reader->position());
        file.size_lag_told = false;
    } else {
        registry_.commit(file, file.reader->position());
    }
    if (name == today_) {
        if (!following_told_ || another) sink_.notice({FollowerNotice::following, name, {}});
        following_told_ = true;
        if (plan.note && (another || earlier_run)) sink_.notice({*plan.note, name, {}});
    } else if (plan.note && (another || plan.start < opened.value)) {
        sink_.notice({*plan.note, name, {}});
    }
    if (name != today_ && plan.start >= opened.value && !recent(name, journal_day(today_))) let_go(file);
}

// Every followed file is read, the oldest day's first, so that a late line in yesterday's file comes before what
// today's got after it. False when the run was stopped.
bool JournalFollower::read_followed() {
    for (auto& [name, file] : registry_.files())
        if (file.reader && !read_file(name, file)) return false;
    return true;
}

// Reads what the file got since the last look. A file that grew is first asked whether it still holds, before the
// position, the bytes it was read to there: one cut and written again longer between two looks is read from its
// start. False when the run was stopped.
bool JournalFollower::read_file(const std::string& name, DayFile& file) {
    const FileResult<std::uint64_t> size = file.reader->size();
    if (size && size.value > file.reader->read_to() && file.position.fingerprint &&
        file.position.identity == file.reader->identity() &&
        file.reader->fingerprint_at(file.position.offset) != file.position.fingerprint)
        return read_again_from_start(name, file, FollowerNotice::rewritten);
    Taker taker(*this, name, file);
    handing_ = &file;
    const DayFileReader::Read read = file.reader->read_available(taker, buffer_.get(), READ_CHUNK);
    handing_ = nullptr;
    if (read.got_bytes) file.grew_at = Clock::now();
    switch (read.ended) {
    case DayFileReader::Read::stopped:
        return false;
    case DayFileReader::Read::again: // the sink is full: the journal keeps the lines meanwhile
        sink_.idle_for(timings_.read_failure_pause);
        return sink_.active();
    case DayFileReader::Read::closed:
    case DayFileReader::Read::failed:
        let_go(file);
        file.seen_identity.reset();
        tell_failure(name, file, read.failure);
        return sink_.active();
    case DayFileReader::Read::moved:
        next_listing_ = {};
        return true;
    case DayFileReader::Read::at_end:
        if (read.got_bytes) file.failure_told = false;
        return check_size(name, file);
    }
    return true;
}

// At the end for now: a file shorter than what it gave. One that gives bytes past the size it says (a link to a
// /proc file, a stale network size) is said once, let go for the pause and read no further than it was; one that
// was cut back to where its whole lines end goes on from there; any other was cut short, and is read again from
// its start, once a pause at most. False when the run was stopped.
bool JournalFollower::check_size(const std::string& name, DayFile& file) {
    const FileResult<std::uint64_t> size = file.reader->size();
    if (!size || size.value >= file.reader->read_to()) return true;
    if (file.reader->yields_past(size.value)) {
        if (!std::exchange(file.size_lag_told, true)) sink_.notice({FollowerNotice::size_lags, name, {}});
        let_go(file);
        file.seen_size = size.value;
        sink_.idle_for(timings_.read_failure_pause);
        return sink_.active();
    }
    if (size.value >= file.position.offset && file.position.fingerprint &&
        file.reader->fingerprint_at(file.position.offset) == file.position.fingerprint) {
        if (const FileOutcome sought = file.reader->start_at(file.position.offset); !sought) {
            let_go(file);
            tell_failure(name, file, sought);
            return sink_.active();
        }
        return true;
    }
    const auto now = Clock::now();
    if (now < next_cut_short_) return true;
    next_cut_short_ = now + timings_.read_failure_pause;
    return read_again_from_start(name, file, FollowerNotice::cut_short);
}

// The file open as file's reader is another now (cut short, rewritten): everything in it is new, from its start.
bool JournalFollower::read_again_from_start(const std::string& name, DayFile& file, FollowerNotice::Kind why) {
    if (const FileOutcome restarted = file.reader->start_at(0); !restarted) {
        let_go(file);
        file.seen_identity.reset();
        tell_failure(name, file, restarted);
        return sink_.active();
    }
    registry_.reset(file, file.reader->position());
    sink_.notice({why, name, {}});
    return true;
}

// Closes file's reader, remembering what the file was, so that the next look takes it up only when it changed.
void JournalFollower::let_go(DayFile& file) {
    if (!file.reader) return;
    const FileResult<std::uint64_t> size = file.reader->size();
    file.seen_identity = file.reader->identity();
    file.seen_size = size ? size.value : 0;
    file.reader.reset();
    file.vanished = false;
}

// Today's file, for the status lines: "following" once it is read, "waiting" while it is missing (at once, then
// every missing_steps steps), a failure when its path cannot be looked at or holds no regular file. A file there
// that is not followed yet is taken up at once. False after a failure (and its pause).
bool JournalFollower::look_at_today() {
    DayFile* known = registry_.find(today_);
    if (known && known->reader && !known->vanished) {
        if (!std::exchange(following_told_, true)) sink_.notice({FollowerNotice::following, today_, {}});
        return true;
    }
    const std::filesystem::path path = folder_ / path_from_utf8(today_);
    const FileResult<PathInfo> examined = examine_path(path);
    if (!examined) {
        read_failure(examined.outcome()); // not the same as missing: the file may well be there
        return false;
    }
    switch (examined.value.kind) {
    case PathInfo::missing:
        if (const auto now = Clock::now(); now >= next_waiting_) {
            next_waiting_ = now + timings_.missing_step * timings_.missing_steps;
            following_told_ = false; // said again once it is back
            sink_.notice({FollowerNotice::waiting_for_file, today_, {}});
        }
        return true;
    case PathInfo::other: {
        // A directory, a FIFO or a device in the file's place, each said for what it is: a link to /dev/zero is no
        // directory.
        std::error_code unknown;
        const std::error_code directory = std::make_error_code(std::errc::is_a_directory);
        read_failure(std::filesystem::is_directory(path, unknown) ? FileOutcome{false, directory.message(), 0}
                                                                  : not_a_regular_file());
        return false;
    }
    case PathInfo::file:
        if (!known) {
            take_up_new(today_, examined.value);
        } else if (!known->reader && !(known->size_lag_told && known->seen_identity == examined.value.identity &&
                                       known->seen_size == examined.value.size)) {
            take_up(today_, *known); // a file whose size lags is taken up again only once it changed
        }
        return true;
    }
    return true;
}

// A past day's file that got nothing for quiet_close is let go; the next look takes it up again when it grows. Past
// MAX_READERS open at once, the past days' files that got nothing for longest are let go first.
void JournalFollower::let_quiet_files_go() {
    const std::optional<long long> today = journal_day(today_);
    const auto now = Clock::now();
    std::vector<std::pair<Clock::time_point, DayFile*>> open_past;
    std::size_t open = 0;
    for (auto& [name, file] : registry_.files()) {
        if (!file.reader) continue;
        ++open;
        const std::optional<long long> day = journal_day(name);
        if (name == today_ || !today || !day || *day >= *today) continue;
        if (now - file.grew_at >= timings_.quiet_close) {
            let_go(file);
            --open;
        } else {
            open_past.emplace_back(file.grew_at, &file);
        }
    }
    std::sort(open_past.begin(), open_past.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [grew_at, file] : open_past) {
        if (open <= MAX_READERS) break;
        let_go(*file);
        --open;
    }
}

// Today's file's failures are said each time, with the pause after them; another file's once, until it reads.
void JournalFollower::tell_failure(const std::string& name, DayFile& file, const FileOutcome& failure) {
    if (name == today_) return read_failure(failure);
    if (!std::exchange(file.failure_told, true))
        sink_.notice({FollowerNotice::read_failed, {}, failure.error, failure.cause()});
}

void JournalFollower::read_failure(const FileOutcome& failure) {
    sink_.notice({FollowerNotice::read_failed, {}, failure.error, failure.cause()});
    sink_.idle_for(timings_.read_failure_pause); // the run's flag is looked at afterwards
}

std::optional<FilePosition> JournalFollower::position() {
    if (!handing_ || !handing_->reader) return std::nullopt;
    return handing_->reader->position();
}

} // namespace alembra
