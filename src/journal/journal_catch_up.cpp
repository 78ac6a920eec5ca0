// The follower's catching up on the days' files written while no run followed the folder.
#include "journal/journal_follower.h"

#include "journal/resume_plan.h"
#include "journal/today_filename.h"
#include "platform/utf8_path.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace alembra {

// The last run stopped reading an earlier day's file (closed before midnight, started after): that file is read on
// from where it stopped, then every later day's file before today's from its start; today's is then read from its
// start too, since everything in it was written after the last run stopped. False when the run was stopped.
bool JournalFollower::catch_up(const std::string& today) {
    const FilePosition resume = *resume_;
    resume_.reset();
    first_look_ = false;
    if (!read_old_day(resume.file_name, resume)) return false;
    // The days after the saved one, up to today; should midnight pass meanwhile, the day that was today too.
    auto after = journal_day(resume.file_name);
    std::string until = today;
    for (;;) {
        std::optional<std::vector<std::pair<long long, std::string>>> days;
        while (!(days = days_between(*after, *journal_day(until))))
            if (!sink_.active()) return false; // a folder that cannot be listed is tried again, as a file is
        for (const auto& [day, name] : *days)
            if (!read_old_day(name, std::nullopt)) return false;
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

// Reads a past day's file to its end, from the saved position when given (from its start when it was replaced or
// cut short since), and hands over its last line even without a line break: the game has moved on. While it
// cannot be read it is tried again after the read-failure pause, as today's file is; one that is gone is passed
// over. False when the run was stopped.
bool JournalFollower::read_old_day(const std::string& name, std::optional<FilePosition> from) {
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
        ResumePlan plan;
        if (from) plan = plan_resume(*from, opened.value, identity_);
        if (plan.check_bytes) {
            if (const auto differs = bytes_before_differ(*from)) plan = {0, differs};
        }
        if (const FileOutcome sought = file_.seek(plan.start); !sought) {
            file_.close();
            read_failure(sought.error);
            continue;
        }
        file_name_ = name;
        base_ = read_to_ = plan.start;
        splitter_.reset();
        if (!told) {
            tell_following(name, from && !plan.note ? FollowerNotice::resumed : plan.note);
            told = true;
        }
        const Read read = read_available(name);
        if (read.ended == Read::stopped) return false;
        if (read.ended != Read::at_end) { // again from the last whole line, once the file can be read
            from = FilePosition{name, identity_, base_ + splitter_.line_end()};
            if (read.ended == Read::failed) {
                file_.close();
                read_failure(read.error);
            }
            continue;
        }
        const Read last = hand_over_last_line(name);
        file_.close();
        if (last.ended == Read::stopped) return false;
        if (last.ended != Read::at_end) { // again from where it was taken, once what waits has gone
            from = FilePosition{name, identity_, base_ + splitter_.line_end()};
            continue;
        }
        return sink_.active();
    }
    return false;
}

} // namespace alembra
