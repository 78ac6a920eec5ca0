#include "journal/journal_follower.h"
#include "journal/today_filename.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace alembra;

namespace {

using namespace std::chrono_literals;

constexpr const char* DAY1 = "2026_12_15_journal.txt";
constexpr const char* DAY2 = "2026_12_16_journal.txt";

// "following 2026_12_15_journal.txt", "read_failed: {error}"
std::string described(const FollowerNotice& notice) {
    constexpr const char* KINDS[] = {"waiting_for_file", "following", "resumed",     "replaced",
                                     "cut_short",        "rewritten", "read_failed", "size_lags"};
    static_assert(std::size(KINDS) == FollowerNotice::size_lags + 1, "a name for every kind");
    if (notice.kind == FollowerNotice::read_failed && notice.cause == FileCause::not_regular)
        return "read_failed: not a regular file";
    return KINDS[notice.kind] +
           (notice.kind == FollowerNotice::read_failed ? ": " + notice.error : " " + notice.file_name);
}

// Keeps what the follower hands over; the test thread waits on it.
class RecordingSink : public FollowerSink {
public:
    bool line(std::string_view text) override {
        add(lines_, std::string(text));
        return active();
    }
    bool overlong() override { return active(); }
    void notice(FollowerNotice notice) override { add(reports_, described(notice)); }
    void idle_for(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
    bool active() const override { return running_; }
    void stop() { running_ = false; }

    std::vector<std::string> lines() const { return copy(lines_); }
    std::vector<std::string> reports() const { return copy(reports_); }

    bool wait_for_lines(std::size_t count) {
        return wait([&] { return lines_.size() >= count; });
    }
    bool wait_for_report(const std::string& part, std::size_t count = 1) {
        return wait([&] {
            return static_cast<std::size_t>(std::count_if(reports_.begin(), reports_.end(), [&](const std::string& r) {
                       return r.find(part) != std::string::npos;
                   })) >= count;
        });
    }

private:
    std::atomic<bool> running_{true};
    void add(std::vector<std::string>& to, std::string text) {
        {
            std::lock_guard lock(mutex_);
            to.push_back(std::move(text));
        }
        changed_.notify_all();
    }
    std::vector<std::string> copy(const std::vector<std::string>& from) const {
        std::lock_guard lock(mutex_);
        return from;
    }
    template <class Pred> bool wait(Pred pred) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, pred);
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_, reports_;
};

// A follower on its own thread with a clock the test moves; stopped and joined at the end.
class FollowerRun {
public:
    explicit FollowerRun(std::filesystem::path folder, std::vector<FilePosition> resume = {}, std::string day = DAY1)
        : day_(std::move(day)) {
        FollowerTimings timings;
        timings.idle_poll = 10ms;
        timings.missing_step = 10ms;
        timings.missing_steps = 5;
        timings.read_failure_pause = 50ms;
        timings.folder_poll = 30ms;
        timings.path_look = 30ms;
        follower_ = std::make_unique<JournalFollower>(
            std::move(folder),
            [this] {
                std::lock_guard lock(clock_mutex_);
                return day_;
            },
            timings, std::move(resume), sink);
        thread_ = std::thread([this] { follower_->follow(); });
    }
    FollowerRun(const FollowerRun&) = delete;
    FollowerRun& operator=(const FollowerRun&) = delete;
    ~FollowerRun() {
        sink.stop();
        thread_.join();
    }
    void set_day(std::string day) {
        std::lock_guard lock(clock_mutex_);
        day_ = std::move(day);
    }

    RecordingSink sink;

private:
    std::mutex clock_mutex_;
    std::string day_;
    std::unique_ptr<JournalFollower> follower_;
    std::thread thread_;
};

using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& text, std::ios::openmode mode = std::ios::trunc) {
    std::ofstream(path, std::ios::binary | mode) << text;
}
void append_file(const fs::path& path, const std::string& text) {
    write_file(path, text, std::ios::app);
}

FileIdentity identity_of(const fs::path& path) {
    const FileResult<PathInfo> examined = examine_path(path);
    EXPECT_TRUE(examined) << examined.error;
    return examined.value.identity;
}

TEST(JournalFollower, FollowsFromTheEndAndHandsOverWholeLines) {
    TempDir dir;
    dir.append(DAY1, "old\n");
    FollowerRun run(dir.path());
    ASSERT_TRUE(run.sink.wait_for_report(std::string("following ") + DAY1));
    dir.append(DAY1, "a\nb");
    std::this_thread::sleep_for(50ms); // the torn line is held, not handed over in halves
    dir.append(DAY1, "c\r\n");
    ASSERT_TRUE(run.sink.wait_for_lines(2));
    EXPECT_EQ(run.sink.lines(), (Lines{"a", "bc"}));
}

// The game deletes, cuts or replaces its file, or the whole folder goes: what is written afterwards is read from
// the new file's start, and nothing of before comes again.
// Longer than what was read of the old file: reading the new one from the old offset would skip its start.
const std::string NEW_TEXT = "new 1 " + std::string(200, 'x') + "\nnew 2\n";

TEST(JournalFollower, AFileReplacedOrCutShortIsReadFromItsStart) {
    const std::string before = "before the run\n";
    struct Case {
        const char* name;
        void (*change)(const fs::path& folder);
        const char* note; // what the follower says of the file, or "" when it was gone for a while
    } cases[] = {
#ifndef _WIN32 // Wine gives the unix inode as the file index, and ext4 hands a freed one out again at once; NTFS
               // ids carry a sequence number, and there the file is not held (see HOLD_VANISHED_FILE)
        {"deleted, then written anew",
         [](const fs::path& folder) {
             fs::remove(folder / DAY1);
             std::this_thread::sleep_for(100ms);
             write_file(folder / DAY1, NEW_TEXT);
         },
         ""},
#endif
        {"renamed away and replaced at once",
         [](const fs::path& folder) {
             fs::rename(folder / DAY1, folder / "kept.txt");
             write_file(folder / DAY1, NEW_TEXT);
         },
         "replaced"},
        {"cut to nothing, then written again",
         [](const fs::path& folder) {
             write_file(folder / DAY1, "");
             std::this_thread::sleep_for(100ms);
             append_file(folder / DAY1, NEW_TEXT);
         },
         "cut_short"},
#ifndef _WIN32 // Wine cannot remove a folder while a file in it is open, whatever its share mode
        {"folder removed and made again",
         [](const fs::path& folder) {
             fs::remove_all(folder);
             std::this_thread::sleep_for(100ms);
             fs::create_directory(folder);
             write_file(folder / DAY1, NEW_TEXT);
         },
         ""},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        const fs::path folder = root / "JournalLogs";
        fs::create_directory(folder);
        write_file(folder / DAY1, before);
        FollowerRun run(folder);
        ASSERT_TRUE(run.sink.wait_for_report("following "));
        append_file(folder / DAY1, "old 1\n");
        ASSERT_TRUE(run.sink.wait_for_lines(1));

        c.change(folder);
        ASSERT_TRUE(run.sink.wait_for_lines(3));
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(run.sink.lines(), (Lines{"old 1", "new 1 " + std::string(200, 'x'), "new 2"}));
        if (*c.note) {
            EXPECT_TRUE(run.sink.wait_for_report(std::string(c.note) + " " + DAY1));
        }
    }
}

// A directory where the day's file should be is a read failure and leaves nothing behind: the file that takes
// its place is read from its start.
TEST(JournalFollower, ADirectoryInTheFilesPlaceIsAReadFailure) {
    TempDir dir;
    fs::create_directory(dir / DAY1);
    write_file(dir / DAY1 / "padding", std::string(4096, 'x'));
    FollowerRun run(dir.path());
    ASSERT_TRUE(run.sink.wait_for_report("read_failed: "));
    fs::remove_all(dir / DAY1);
    dir.append(DAY1, "first\nsecond\n");
    ASSERT_TRUE(run.sink.wait_for_lines(2));
    EXPECT_EQ(run.sink.lines(), (Lines{"first", "second"}));
}

// What stands in the file's place is said for what it is, and what replaces it is read from its start.
TEST(JournalFollower, WhatIsNoRegularFileIsSaidForWhatItIs) {
    struct Case {
        const char* name;
        void (*make)(const fs::path& day);
        std::string error;
    };
    const Case cases[] = {
        {"directory", [](const fs::path& day) { fs::create_directory(day); },
         std::make_error_code(std::errc::is_a_directory).message()},
#ifndef _WIN32 // Wine makes neither FIFOs nor symbolic links
        {"FIFO", [](const fs::path& day) { ASSERT_EQ(::mkfifo(day.c_str(), 0600), 0); }, "not a regular file"},
        {"link to /dev/zero", [](const fs::path& day) { fs::create_symlink("/dev/zero", day); }, "not a regular file"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.make(dir / DAY1);
        FollowerRun run(dir.path());
        ASSERT_TRUE(run.sink.wait_for_report("read_failed: "));
        EXPECT_EQ(run.sink.reports().front(), "read_failed: " + c.error);
        fs::remove(dir / DAY1);
        dir.append(DAY1, "first\n");
        ASSERT_TRUE(run.sink.wait_for_lines(1));
        EXPECT_EQ(run.sink.lines(), (Lines{"first"}));
    }
}

// While the path cannot be examined, that is a read failure, not a missing file: once it can be read again,
// reading goes on where it stopped, with what was written meanwhile and nothing twice.
#ifndef _WIN32 // a symbolic link loop is the unreadable spell here, and Wine makes no symbolic links
TEST(JournalFollower, AfterAnUnreadableSpellReadingResumesWhereItStopped) {
    TempDir dir;
    dir.append(DAY1, "");
    FollowerRun run(dir.path());
    ASSERT_TRUE(run.sink.wait_for_report("following "));
    dir.append(DAY1, "one\ntw");
    ASSERT_TRUE(run.sink.wait_for_lines(1));

    // The file is out of reach: its path is a link to itself, which no one, root included, can look through.
    fs::rename(dir / DAY1, dir / "aside");
    fs::create_symlink(DAY1, dir / DAY1);
    ASSERT_TRUE(run.sink.wait_for_report("read_failed: "));
    dir.append("aside", "o\nthree\n");
    fs::remove(dir / DAY1);
    fs::rename(dir / "aside", dir / DAY1);

    ASSERT_TRUE(run.sink.wait_for_lines(3));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(run.sink.lines(), (Lines{"one", "two", "three"}));
}
#endif

// After midnight the new day's file is read at once; a line torn in the old one is held until its line break comes.
TEST(JournalFollower, ALineTornAtMidnightIsHeldUntilItsLineBreakComes) {
    struct Case {
        const char* rest; // what the game still writes into the old file after midnight
        Lines expected;
    } cases[] = {
        {"dragora\n", {"alba", "5 Radice di Mandragora"}},
        {nullptr, {"alba"}}, // never finished: never handed over cut short
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.append(DAY1, "");
        FollowerRun run(dir.path());
        ASSERT_TRUE(run.sink.wait_for_report("following "));
        dir.append(DAY1, "5 Radice di Man");
        dir.append(DAY2, "alba\n");
        std::this_thread::sleep_for(50ms);
        run.set_day(DAY2);
        std::this_thread::sleep_for(100ms); // within the grace
        if (c.rest) dir.append(DAY1, c.rest);
        ASSERT_TRUE(run.sink.wait_for_lines(c.expected.size()));
        std::this_thread::sleep_for(200ms); // several looks at the old file
        EXPECT_EQ(run.sink.lines(), c.expected);
    }
}

// What the game writes between the last read and the look that finds a new day still belongs to the old day.
TEST(JournalFollower, TheOldFileIsReadToItsEndWhenTheDayChanges) {
    TempDir dir;
    dir.append(DAY1, "");
    std::atomic<bool> midnight{false};
    RecordingSink sink;
    FollowerTimings timings;
    timings.idle_poll = 10ms;
    JournalFollower follower(
        dir.path(),
        [&] {
            if (!midnight) return std::string(DAY1);
            static std::once_flag last_line;
            std::call_once(last_line, [&] { dir.append(DAY1, "last of the day\n"); });
            return std::string(DAY2);
        },
        timings, {}, sink);
    std::thread thread([&] { follower.follow(); });
    ASSERT_TRUE(sink.wait_for_report("following "));
    dir.append(DAY1, "first\n");
    ASSERT_TRUE(sink.wait_for_lines(1));
    dir.append(DAY2, "new day\n");
    midnight = true;
    const bool all = sink.wait_for_lines(3);
    sink.stop();
    thread.join();
    ASSERT_TRUE(all);
    EXPECT_EQ(sink.lines(), (Lines{"first", "last of the day", "new day"}));
}

// After midnight the game may go on writing to the file it opened, after however long a pause: the old file is
// followed for as long as the run goes on, beside the new day's file, which is read at once (from its start).
TEST(JournalFollower, LinesThatReachTheOldFileAfterMidnightAreRead) {
    TempDir dir;
    dir.append(DAY1, "");
    FollowerRun run(dir.path());
    ASSERT_TRUE(run.sink.wait_for_report("following "));
    dir.append(DAY1, "before\n");
    ASSERT_TRUE(run.sink.wait_for_lines(1));
    dir.append(DAY2, "new day\n");
    run.set_day(DAY2);
    ASSERT_TRUE(run.sink.wait_for_lines(2)); // the new day's at once
    dir.append(DAY1, "late 1\n");
    ASSERT_TRUE(run.sink.wait_for_lines(3));
    std::this_thread::sleep_for(600ms); // a long pause: many looks at a quiet old file
    dir.append(DAY1, "late 2\n");
    dir.append(DAY2, "new day 2\n");
    ASSERT_TRUE(run.sink.wait_for_lines(5));
    std::this_thread::sleep_for(100ms);
    const Lines got = run.sink.lines();
    EXPECT_EQ(Lines(got.begin(), got.begin() + 3), (Lines{"before", "new day", "late 1"}));
    EXPECT_EQ(std::set<std::string>(got.begin() + 3, got.end()), (std::set<std::string>{"late 2", "new day 2"}));
}

// The clock steps back over midnight and forward again: each file goes on where it was left.
TEST(JournalFollower, AClockSteppingBackNeverReadsAFileAgain) {
    TempDir dir;
    dir.append(DAY1, "");
    FollowerRun run(dir.path());
    ASSERT_TRUE(run.sink.wait_for_report("following "));
    dir.append(DAY1, "d1 a\n");
    ASSERT_TRUE(run.sink.wait_for_lines(1));
    dir.append(DAY2, "d2 a\n");
    run.set_day(DAY2);
    ASSERT_TRUE(run.sink.wait_for_lines(2));

    run.set_day(DAY1);
    ASSERT_TRUE(run.sink.wait_for_report(std::string("following ") + DAY1, 2));
    dir.append(DAY1, "d1 b\n");
    ASSERT_TRUE(run.sink.wait_for_lines(3));
    dir.append(DAY2, "d2 b\n");
    run.set_day(DAY2);
    ASSERT_TRUE(run.sink.wait_for_lines(4));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(run.sink.lines(), (Lines{"d1 a", "d2 a", "d1 b", "d2 b"}));
}

// Where a previous run stopped reading counts only for that very file. Found replaced or cut short, it is read
// from its start, as it would be during a run; the file of another day is read from its end.
TEST(JournalFollower, ResumesWhereTheLastRunStoppedOnlyInThatFile) {
    const std::string seen = "seen\n";
    struct Case {
        const char* name;
        std::string file_name;
        bool same_identity;
        std::uint64_t offset;
        Lines expected;
        std::string report;
    } cases[] = {
        {"same file", DAY1, true, seen.size(), {"while closed", "after"}, std::string("resumed ") + DAY1},
        {"another day", DAY2, true, seen.size(), {"after"}, ""},
        {"another file", DAY1, false, seen.size(), {"seen", "while closed", "after"}, std::string("replaced ") + DAY1},
        {"shorter than before", DAY1, true, 4096, {"seen", "while closed", "after"}, std::string("cut_short ") + DAY1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.append(DAY1, seen + "while closed\n");
        const FileIdentity same = identity_of(dir / DAY1);
        const FileIdentity identity = c.same_identity ? same : FileIdentity{same.volume, same.index + 1};
        FollowerRun run(dir.path(), {FilePosition{c.file_name, identity, c.offset}});
        ASSERT_TRUE(run.sink.wait_for_report("following "));
        if (!c.report.empty()) {
            EXPECT_TRUE(run.sink.wait_for_report(c.report));
        }
        std::this_thread::sleep_for(50ms);
        dir.append(DAY1, "after\n");
        ASSERT_TRUE(run.sink.wait_for_lines(c.expected.size()));
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(run.sink.lines(), c.expected);
    }
}

// A position saved with what the file held before it: the bytes decide, not the identity alone. A file cut and
// written again longer while the agent was closed is read from its start; a copy of the file (a folder moved to
// another disk) goes on where it stopped. The same holds for a past day's file caught up after midnight.
TEST(JournalFollower, TheBytesBeforeTheSavedPositionDecideWhereReadingGoesOn) {
    const std::string seen = "[10:00] seen\n";
    struct Case {
        const char* name;
        std::string now; // the file's content when the run starts
        bool same_identity;
        const char* today;
        Lines expected;
        std::string report;
    } cases[] = {
        {"unchanged", seen + "while closed\n", true, DAY1, {"while closed", "after"}, std::string("resumed ") + DAY1},
        {"cut and written again longer",
         "[11:00] new one\nnew two\n",
         true,
         DAY1,
         {"[11:00] new one", "new two", "after"},
         std::string("rewritten ") + DAY1},
        {"a copy elsewhere",
         seen + "while closed\n",
         false,
         DAY1,
         {"while closed", "after"},
         std::string("resumed ") + DAY1},
        {"another file of the same length",
         "[12:00] else\nwhile closed\n",
         false,
         DAY1,
         {"[12:00] else", "while closed", "after"},
         std::string("replaced ") + DAY1},
        {"rewritten, caught up the next day",
         "[11:00] new one\nnew two\n",
         true,
         DAY2,
         {"[11:00] new one", "new two"},
         std::string("rewritten ") + DAY1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.append(DAY1, c.now);
        const FileIdentity same = identity_of(dir / DAY1);
        const FileIdentity identity = c.same_identity ? same : FileIdentity{same.volume, same.index + 1};
        FollowerRun run(dir.path(), {FilePosition{DAY1, identity, seen.size(), fingerprint_of_text(seen)}}, c.today);
        ASSERT_TRUE(run.sink.wait_for_report(c.report));
        if (std::string(c.today) == DAY1) {
            std::this_thread::sleep_for(50ms);
            dir.append(DAY1, "after\n");
        }
        ASSERT_TRUE(run.sink.wait_for_lines(c.expected.size()));
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(run.sink.lines(), c.expected);
    }
}

// A sink that cannot take a read now (a full delivery state) has its lines handed over again later, from the end
// of the last read it took: none is lost, none is taken twice.
TEST(JournalFollower, AReadNotTakenIsReadAgainLater) {
    class RefusingSink : public RecordingSink {
    public:
        bool line(std::string_view text) override {
            pending_.emplace_back(text);
            return active();
        }
        bool look_done() override {
            if (refusals_ > 0) {
                --refusals_;
                pending_.clear();
                return false;
            }
            for (auto& text : std::exchange(pending_, {}))
                RecordingSink::line(text);
            return true;
        }

    private:
        int refusals_ = 3;
        std::vector<std::string> pending_;
    };
    TempDir dir;
    dir.append(DAY1, "");
    RefusingSink sink;
    FollowerTimings timings;
    timings.idle_poll = 10ms;
    timings.read_failure_pause = 20ms;
    JournalFollower follower(
        dir.path(), [] { return std::string(DAY1); }, timings, {}, sink);
    std::thread thread([&] { follower.follow(); });
    ASSERT_TRUE(sink.wait_for_report("following "));
    dir.append(DAY1, "one\ntwo\n");
    ASSERT_TRUE(sink.wait_for_lines(2));
    dir.append(DAY1, "three\n");
    ASSERT_TRUE(sink.wait_for_lines(3));
    std::this_thread::sleep_for(50ms);
    sink.stop();
    thread.join();
    EXPECT_EQ(sink.lines(), (Lines{"one", "two", "three"}));
}

// Today's file is not there at the run's first look (a share not yet connected, a rename under way) and comes
// back: the same file is read on where the last run stopped, not from its start.
TEST(JournalFollower, ASavedFileMissingAtTheFirstLookIsResumedWhenItComesBack) {
    TempDir dir;
    const std::string read_before = "read before\n";
    dir.append(DAY1, read_before + "while closed\n");
    const FilePosition saved{DAY1, identity_of(dir / DAY1), read_before.size()};
    fs::rename(dir / DAY1, dir / "aside");
    FollowerRun run(dir.path(), {saved});
    ASSERT_TRUE(run.sink.wait_for_report("waiting_for_file "));
    fs::rename(dir / "aside", dir / DAY1);
    ASSERT_TRUE(run.sink.wait_for_lines(1));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(run.sink.lines(), Lines{"while closed"});
}

// Closed before midnight and started after it: the saved day's file is read on from where the last run stopped
// (a last line without its line break held until it has one), every later day's file before today's whole, and
// today's from its start; files of other names and of days before the saved one are left alone. The saved day's
// file is followed on: what the game writes there after the start arrives too.
TEST(JournalFollower, ARestartAcrossMidnightReadsWhatEveryDayGotMeanwhile) {
    constexpr const char* DAY0 = "2026_12_14_journal.txt";
    constexpr const char* DAY3 = "2026_12_17_journal.txt";
    constexpr const char* DAY10 = "2026_12_110_journal.txt"; // not a day's name
    TempDir dir;
    const std::string read_before = "read before\n";
    dir.append(DAY0, "older day\n");
    dir.append(DAY1, read_before + "late on day 1\nlast of day 1");
    dir.append(DAY2, "day 2\n");
    dir.append(DAY10, "not a day\n");
    dir.append(DAY3, "early on day 3\n");
    const FilePosition saved{DAY1, identity_of(dir / DAY1), read_before.size()};
    FollowerRun run(dir.path(), {saved}, DAY3);
    ASSERT_TRUE(run.sink.wait_for_lines(3));
    dir.append(DAY3, "later on day 3\n");
    ASSERT_TRUE(run.sink.wait_for_lines(4));
    dir.append(DAY1, " ended later\n");
    ASSERT_TRUE(run.sink.wait_for_lines(5));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(run.sink.lines(),
              (Lines{"late on day 1", "day 2", "early on day 3", "later on day 3", "last of day 1 ended later"}));
}

// A day's file that cannot be opened when the run starts (on Windows while another program holds it without
// sharing; on POSIX without read permission): what the game writes while it stays unreadable is read once it opens,
// since reading starts from the size the first look saw, not from the end found when it finally opens.
TEST(JournalFollower, AFileUnreadableAtTheStartIsReadFromItsSizeThen) {
    TempDir dir;
    dir.append(DAY1, "before the run\n");
    const auto file = dir / DAY1;
#ifdef _WIN32
    // The game's side: the file held open without sharing, and written through that handle meanwhile.
    HANDLE held = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    SetFilePointer(held, 0, nullptr, FILE_END);
    FollowerRun run(dir.path());
    ASSERT_TRUE(run.sink.wait_for_report("read_failed: "));
    const std::string meanwhile = "while unreadable\n";
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(held, meanwhile.data(), static_cast<DWORD>(meanwhile.size()), &written, nullptr));
    CloseHandle(held);
#else
    fs::permissions(file, fs::perms::none);
    if (std::ifstream(file).good()) GTEST_SKIP() << "this user reads whatever the permissions say (root)";
    FollowerRun run(dir.path());
    ASSERT_TRUE(run.sink.wait_for_report("read_failed: "));
    dir.append(DAY1, "while unreadable\n");
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
#endif
    dir.append(DAY1, "after\n");
    ASSERT_TRUE(run.sink.wait_for_lines(2));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(run.sink.lines(), (Lines{"while unreadable", "after"}));
}

} // namespace

// Every file goes on from its own saved position, whatever day the clock says: a clock stepped back over midnight
// (or a wrong date corrected later) reads nothing twice, and the other day's file is followed too.
TEST(JournalFollower, EveryFileGoesOnFromItsOwnSavedPositionWhateverTheDay) {
    for (const char* clock : {DAY1, DAY2}) {
        SCOPED_TRACE(clock);
        TempDir dir;
        dir.append(DAY1, "d1 sent\n");
        dir.append(DAY2, "d2 sent\n");
        const std::vector<FilePosition> saved{
            {DAY1, identity_of(dir / DAY1), 8, fingerprint_of_text("d1 sent\n")},
            {DAY2, identity_of(dir / DAY2), 8, fingerprint_of_text("d2 sent\n")},
        };
        FollowerRun run(dir.path(), saved, clock);
        ASSERT_TRUE(run.sink.wait_for_report(std::string("resumed ") + clock));
        dir.append(DAY1, "d1 new\n");
        dir.append(DAY2, "d2 new\n");
        ASSERT_TRUE(run.sink.wait_for_lines(2));
        std::this_thread::sleep_for(200ms);
        const Lines got = run.sink.lines();
        EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), (std::set<std::string>{"d1 new", "d2 new"}));
        EXPECT_EQ(got.size(), 2u);
    }
}

// The same inode number with another birth is a new file the system gave the old one's number, whatever its bytes
// (three identical lines replaced by three new identical ones and one more); a file shorter than it was when the
// position was saved was rewritten. Both are read from their start.
TEST(JournalFollower, ANewFileWithTheOldOnesNumberIsReadFromItsStart) {
    const std::string three = "[10:00] erba\n[10:00] erba\n[10:00] erba\n";
    TempDir dir;
    dir.append(DAY1, three);
    ReadOnlyFile probe;
    ASSERT_TRUE(probe.open(dir / DAY1));
    const std::optional<std::uint64_t> born = probe.born();
    struct Case {
        const char* name;
        std::optional<std::uint64_t> born, size;
        Lines expected;
        std::string report;
    } cases[] = {
        {"the same file", born, three.size(), {"more"}, std::string("resumed ") + DAY1},
        {"another birth",
         born ? std::optional<std::uint64_t>(*born + 1) : std::nullopt,
         three.size(),
         {"[10:00] erba", "[10:00] erba", "[10:00] erba", "more"},
         std::string("replaced ") + DAY1},
        {"longer when saved",
         born,
         three.size() + 5,
         {"[10:00] erba", "[10:00] erba", "[10:00] erba", "more"},
         std::string("cut_short ") + DAY1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!born && std::string(c.name) == "another birth") continue; // this file system does not tell
        FilePosition saved{DAY1, identity_of(dir / DAY1), three.size(), fingerprint_of_text(three)};
        saved.born = c.born;
        saved.size = c.size;
        FollowerRun run(dir.path(), {saved});
        ASSERT_TRUE(run.sink.wait_for_report(c.report));
        std::this_thread::sleep_for(50ms);
        append_file(dir / DAY1, "more\n");
        ASSERT_TRUE(run.sink.wait_for_lines(c.expected.size()));
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(run.sink.lines(), c.expected);
        write_file(dir / DAY1, three); // the same inode, as it was
    }
}

#ifdef __linux__
// A file whose size lags what it yields (a link to a /proc file: size 0, yet content) is read once and refused in
// red, never read again from its start.
TEST(JournalFollower, AFileYieldingMoreThanItsSizeIsReadOnce) {
    const std::string line = "[12/15/2026 10:04]  Sistema: Hai raccolto : 3 Erba";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string first = line + "\n";
        execl("/bin/sleep", first.c_str(), "30", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::this_thread::sleep_for(100ms); // its command line is in place once it runs
    TempDir dir;
    FollowerRun run(dir.path());
    ASSERT_TRUE(run.sink.wait_for_report("waiting_for_file "));
    fs::create_symlink("/proc/" + std::to_string(child) + "/cmdline", dir / DAY1);
    const bool told = run.sink.wait_for_report("size_lags ");
    std::this_thread::sleep_for(500ms); // many read-failure pauses
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ASSERT_TRUE(told);
    EXPECT_EQ(run.sink.lines(), Lines{line});
    const Lines reports = run.sink.reports();
    EXPECT_EQ(std::count(reports.begin(), reports.end(), std::string("size_lags ") + DAY1), 1);
    EXPECT_EQ(std::count(reports.begin(), reports.end(), std::string("cut_short ") + DAY1), 0);
}

// A huge sparse file: its holes are passed over, not read as zeros; the line the hole is in is overlong.
TEST(JournalFollower, TheHolesOfASparseFileArePassedOver) {
    TempDir dir;
    FollowerRun run(dir.path());
    ASSERT_TRUE(run.sink.wait_for_report("waiting_for_file "));
    {
        std::ofstream file(dir / DAY1, std::ios::binary);
        file << "first\n";
        file.seekp((std::streamoff(1) << 40));
        file << "end of the hole\n";
    }
    ASSERT_TRUE(run.sink.wait_for_lines(1));
    append_file(dir / DAY1, "second\n");
    ASSERT_TRUE(run.sink.wait_for_lines(2)); // within seconds, not after a terabyte of zeros
    EXPECT_EQ(run.sink.lines(), (Lines{"first", "second"}));
}
#endif

// Today's file, or the whole folder, removed while the file is followed: the wait is said, as for a file not made
// yet, and the file is followed again once it is back.
TEST(JournalFollower, TodaysFileGoneWhileFollowedIsWaitedFor) {
    TempDir root;
    const fs::path folder = root / "JournalLogs";
    fs::create_directory(folder);
    write_file(folder / DAY1, "before\n");
    FollowerRun run(folder);
    ASSERT_TRUE(run.sink.wait_for_report(std::string("following ") + DAY1));
    fs::rename(folder, root / "away");
    ASSERT_TRUE(run.sink.wait_for_report(std::string("waiting_for_file ") + DAY1));
    fs::rename(root / "away", folder);
    ASSERT_TRUE(run.sink.wait_for_report(std::string("following ") + DAY1, 2));
    append_file(folder / DAY1, "after\n");
    ASSERT_TRUE(run.sink.wait_for_lines(1));
    EXPECT_EQ(run.sink.lines(), Lines{"after"});
}

#ifdef __linux__
// A folder of many days' files that goes away and comes back (a share that reconnects, a folder moved and moved
// back) holds no file open for each of them.
TEST(JournalFollower, AFolderOfManyFilesThatComesBackHoldsFewOpen) {
    const auto open_files = [] {
        std::size_t count = 0;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd"))
            count += entry.path().empty() ? 0 : 1;
        return count;
    };
    TempDir root;
    const fs::path folder = root / "JournalLogs";
    fs::create_directory(folder);
    std::tm date{};
    date.tm_year = 2020 - 1900;
    date.tm_mday = 1;
    std::string latest;
    for (int i = 0; i < 1500; ++i) {
        std::tm day = date;
        day.tm_mday += i;
        std::mktime(&day);
        latest = journal_filename(day);
        write_file(folder / latest, "line\n");
    }
    FollowerRun run(folder, {}, latest);
    ASSERT_TRUE(run.sink.wait_for_report("following "));
    std::this_thread::sleep_for(200ms);
    const std::size_t following = open_files();
    fs::rename(folder, root / "away");
    ASSERT_TRUE(run.sink.wait_for_report("waiting_for_file "));
    fs::rename(root / "away", folder);
    ASSERT_TRUE(run.sink.wait_for_report("following ", 2));
    std::this_thread::sleep_for(500ms); // every file looked at again
    EXPECT_LT(open_files(), following + 40);
    const Lines reports = run.sink.reports();
    EXPECT_EQ(std::count_if(reports.begin(), reports.end(),
                            [](const std::string& r) { return r.rfind("read_failed", 0) == 0; }),
              0);
}
#endif
