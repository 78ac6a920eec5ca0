// The follower's catching up on the days' files written while no run followed the folder.
#include "journal/journal_follower.h"

#include "journal/resume_plan.h"
#include "journal/today_filename.h"
#include "platform/utf8_path.h"

#include <algorithm>
#include <functional>
#include <system_error>
#include <utility>

namespace alembra {

// The last run stopped reading an earlier day's file (closed before midnight, started after): that file is read on
// from where it stopped, then every later day's file before today's from its start (or from where a run stopped
// in it); today's is then read from its start too, since everything in it was written after the last run stopped.
// Those days' files are followed on afterwards with the other days'. False when the run was stopped.
bool JournalFollower::catch_up(const std::string& today, const std::string& from_day) {
    first_look_ = false;
    if (!read_old_day(from_day)) return false;
    // The days after the saved one, up to today; should midnight pass meanwhile, the day that was today too.
    auto after = journal_day(from_day);
    std::string until = today;
    for (;;) {
        std::optional<std::vector<std::pair<long long, std::string>>> days;
        while (!(days = days_between(*after, *journal_day(until))))
            if (!sink_.active()) return false; // a folder that cannot be listed is tried again, as a file is
        for (const auto& [day, name] : *days)
            if (!read_old_day(name)) return false;
        const std::string now = day_file_name_();
        if (!(journal_day(now) > journal_day(until))) return sink_.active();
        after = journal_day(until);
        after = *after - 1; // the day that was today is read whole as well
        until = now;
    }
}

// The days' files in the folder after the day `after` and before `until`, in order; nullopt when the folder could
// not be listed (said, and the read-failure pause taken).
std::optional<std::vector<std::pair<long long, std::string>>> JournalFollower::days_between(long long after,
                                                                                            long long until) {
    std::vector<std::pair<long long, std::string>> days;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder_, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = utf8_from_path(entry->path().filename());
        const auto day = journal_day(name);
        if (day && *day > after && *day < until) days.emplace_back(*day, name);
    }
    if (error) {
        read_failure(error.message());
        return std::nullopt;
    }
    std::sort(days.begin(), days.end());
    return days;
}

// Reads a past day's file to its end, from where a run stopped in it when one did (from its start when it was
// replaced or cut short since), a last line without its line break held until it has one. While it cannot be read
// it is tried again after the read-failure pause, as today's file is; one that is gone is passed over. False when
// the run was stopped.
bool JournalFollower::read_old_day(const std::string& name) {
    const std::filesystem::path path = folder_ / path_from_utf8(name);
    bool told = false;
    while (sink_.active()) {
        const FileResult<PathInfo> examined = examine_path(path);
        if (!examined) {
            read_failure(examined.error);
            continue;
        }
        if (examined.value.kind != PathInfo::file) return sink_.active(); // gone: nothing left to read
        const FileResult<std::uint64_t> opened = open_file(path);
        if (!opened) {
            read_failure(opened.error);
            continue;
        }
        const ResumePlan plan = plan_for(name, opened.value);
        if (const FileOutcome sought = reading_.file.seek(plan.start); !sought) {
            reading_.file.close();
            read_failure(sought.error);
            continue;
        }
        reading_.name = name;
        reading_.base = reading_.read_to = plan.start;
        reading_.splitter.reset();
        remember(name);
        if (!told) {
            tell_following(name, plan.note);
            told = true;
        } else if (plan.note && plan.note != FollowerNotice::resumed) {
            sink_.notice({*plan.note, name, {}});
        }
        const Read read = read_available(name);
        reading_.file.close();
        if (read.ended == Read::stopped) return false;
        if (read.ended == Read::failed) {
            read_failure(read.error);
            continue;
        }
        if (read.ended != Read::at_end) continue; // again from the last whole line taken
        return sink_.active();
    }
    return false;
}

// The other days' files this run or an earlier one read, the latest few: after midnight a game started the day
// before writes on in yesterday's, and a clock stepped back leaves the day it came from. Looked at every
// other_day_poll; what they got since is read from where reading stopped, with the day's file kept open meanwhile.
// False when the run was stopped.
bool JournalFollower::read_other_days(const std::string& today) {
    const auto now = std::chrono::steady_clock::now();
    if (now < next_other_look_) return true;
    next_other_look_ = now + timings_.other_day_poll;
    for (const std::string& name : other_days(today)) {
        Reading day = std::move(reading_);
        reading_ = Reading{ReadOnlyFile{}, {}, {}, {}, 0, 0, {}, LineSplitter()};
        const bool go_on = read_other_day(name);
        reading_.file.close();
        reading_ = std::move(day);
        if (!go_on) return false;
    }
    return sink_.active();
}

std::vector<std::string> JournalFollower::other_days(const std::string& today) const {
    constexpr std::size_t OTHER_DAYS_FOLLOWED = 4;
    std::vector<std::pair<long long, std::string>> days;
    const auto add = [&](const std::string& name) {
        if (const auto day = journal_day(name); day && name != today) days.emplace_back(*day, name);
    };
    for (const auto& [name, known] : remembered_)
        add(name);
    for (const auto& [name, position] : saved_)
        add(name);
    std::sort(days.begin(), days.end(), std::greater<>());
    std::vector<std::string> names;
    for (const auto& [day, name] : days)
        if (names.size() < OTHER_DAYS_FOLLOWED && (names.empty() || names.back() != name)) names.push_back(name);
    return names;
}

// One of the other days' files, read on when it got more since; one that is gone, or cannot be read now, is looked
// at again next time (its failure said once). False when the run was stopped.
bool JournalFollower::read_other_day(const std::string& name) {
    const std::filesystem::path path = folder_ / path_from_utf8(name);
    const FileResult<PathInfo> examined = examine_path(path);
    if (!examined || examined.value.kind != PathInfo::file) return true;
    if (const auto known = remembered_.find(name); known != remembered_.end() &&
                                                   known->second.identity == examined.value.identity &&
                                                   known->second.offset == examined.value.size)
        return true; // nothing new
    const FileResult<std::uint64_t> opened = open_file(path);
    if (!opened) {
        if (other_day_failing_.insert(name).second) sink_.notice({FollowerNotice::read_failed, {}, opened.error});
        return true;
    }
    other_day_failing_.erase(name);
    const ResumePlan plan = plan_for(name, opened.value);
    if (const FileOutcome sought = reading_.file.seek(plan.start); !sought) return true;
    reading_.name = name;
    reading_.base = reading_.read_to = plan.start;
    remember(name);
    if (plan.note && plan.note != FollowerNotice::resumed) sink_.notice({*plan.note, name, {}});
    const Read read = read_available(name);
    if (read.ended == Read::failed && other_day_failing_.insert(name).second)
        sink_.notice({FollowerNotice::read_failed, {}, read.error});
    return read.ended != Read::stopped;
}

} // namespace alembra
