// Every gathering the game writes reaches the service once, whatever the clock, the order in which files are made
// and what is done to the files or to the state meanwhile: the real worker, real files and the local service,
// whose record is the ground truth; runs one after the other on the same state file are the agent's restarts.
#include "delivery/delivery_store.h"
#include "support/temp_dir.h"
#include "support/watcher_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace alembra;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* DAY0 = "2026_12_14_journal.txt";
constexpr const char* FUTURE = "2027_12_15_journal.txt"; // the day a clock a year ahead gave

using Reagents = std::vector<std::string>;

// A journal folder, its state file and the service, kept across the runs of one case.
class Journal {
public:
    std::unique_ptr<WatcherRun> start(const char* day, WatcherTimings timings = fast_timings()) {
        auto run = std::make_unique<WatcherRun>(service.url(), folder.path(), timings, LocalService::TOKEN,
                                                std::make_shared<DeliveryStore>(state_file), system_proxy_for, day);
        EXPECT_TRUE(run->reporter->wait_for<Listening>());
        return run;
    }
    // A run following DAY1's file, made empty before it, with a first gathering written there and delivered.
    std::unique_ptr<WatcherRun> first_run(const std::string& reagent, WatcherTimings timings = fast_timings()) {
        folder.append(DAY1, "");
        auto run = start(DAY1, timings);
        EXPECT_TRUE(settled(*run));
        write(DAY1, reagent);
        EXPECT_TRUE(delivered(*run, 1));
        return run;
    }
    // The run has told the file followed, or that it waits for it.
    static bool settled(WatcherRun& run) {
        return run.reporter->wait_until([](const RunEvent& e) {
            return is_notice(e, FollowerNotice::following) || is_notice(e, FollowerNotice::waiting_for_file);
        });
    }
    // Long enough for many looks at the files and saves of their positions.
    static void let_it_look() { std::this_thread::sleep_for(400ms); }
    void write(const char* file, const std::string& reagent) { folder.append(file, gathering(1, reagent)); }
    bool delivered(WatcherRun& run, std::size_t count) { return run.reporter->wait_for<Delivered>(count); }

    // A last run: what it sends after a line of its own is written shows whether anything was sent twice.
    void close_with_a_last_run(const char* day) {
        auto run = start(day);
        ASSERT_TRUE(settled(*run));
        let_it_look();
        write(day, "ultimo");
        ASSERT_TRUE(run->reporter->wait_until(
            [](const RunEvent& e) {
                const auto* delivered = fact_in<Delivered>(e);
                return delivered && delivered->gathering.reagent == "ultimo";
            },
            1));
        std::this_thread::sleep_for(200ms);
    }

    TempDir folder, state_folder;
    fs::path state_file = state_folder / "data" / "agent_state.json";
    LocalService service;
};

struct Case {
    const char* name;
    std::function<void(Journal&)> steps;
    Reagents received; // by the service, in its order
};

void run_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Journal journal;
        c.steps(journal);
        if (::testing::Test::HasFatalFailure()) return;
        EXPECT_EQ(reagents_received(journal.service), c.received);
    }
}

// The game writes on in yesterday's file after midnight, before today's exists, and a line torn at midnight is
// finished later: each line is sent once, also across the restarts that follow.
TEST(EveryLineOnce, YesterdaysLateLinesAreNotSentAgainAtTheNextStart) {
    run_cases({
        {"late lines while today's file is missing",
         [](Journal& j) {
             {
                 auto run = j.first_run("Y1");
                 run->clock->set(DAY2);
                 ASSERT_TRUE(run->reporter->wait_for(FollowerNotice::waiting_for_file));
                 j.write(DAY1, "Y2");
                 j.write(DAY1, "Y3");
                 ASSERT_TRUE(j.delivered(*run, 3));
                 Journal::let_it_look();
             }
             j.close_with_a_last_run(DAY2);
         },
         {"Y1", "Y2", "Y3", "ultimo"}},
        {"started after midnight while yesterday's file is written",
         [](Journal& j) {
             {
                 auto run = j.first_run("Y1");
                 Journal::let_it_look();
             }
             {
                 auto run = j.start(DAY2);
                 ASSERT_TRUE(Journal::settled(*run));
                 j.write(DAY1, "Y2");
                 ASSERT_TRUE(j.delivered(*run, 1));
                 Journal::let_it_look();
             }
             j.close_with_a_last_run(DAY2);
         },
         {"Y1", "Y2", "ultimo"}},
        {"a line torn at midnight finished after a restart",
         [](Journal& j) {
             {
                 auto run = j.first_run("Y1");
                 j.folder.append(DAY1, "[12/15/2026 23:59]  Sistema: Hai raccolto : 5 Radice di Man");
                 j.write(DAY2, "T1");
                 run->clock->set(DAY2);
                 ASSERT_TRUE(j.delivered(*run, 2));
                 Journal::let_it_look();
             }
             {
                 auto run = j.start(DAY2);
                 ASSERT_TRUE(Journal::settled(*run));
                 j.folder.append(DAY1, "dragora\n");
                 ASSERT_TRUE(j.delivered(*run, 1));
                 Journal::let_it_look();
             }
             j.close_with_a_last_run(DAY2);
         },
         {"Y1", "T1", "Radice di Mandragora", "ultimo"}},
    });
}

// A day's file made while the agent waits for today's, just before the clock passes midnight or steps a day
// ahead, is read from its start and followed on.
TEST(EveryLineOnce, ADaysFileMadeAsTheDayEndsIsRead) {
    const auto made_before_midnight = [](Journal& j) {
        auto run = j.start(DAY1);
        ASSERT_TRUE(run->reporter->wait_for(FollowerNotice::waiting_for_file));
        j.write(DAY1, "B1");
        run->clock->set(DAY2);
        ASSERT_TRUE(j.delivered(*run, 1));
        j.write(DAY1, "B2");
        ASSERT_TRUE(j.delivered(*run, 2));
    };
    const auto clock_steps_ahead = [](Journal& j) {
        auto run = j.start(DAY1);
        ASSERT_TRUE(run->reporter->wait_for(FollowerNotice::waiting_for_file));
        run->clock->set(DAY2);
        ASSERT_TRUE(run->reporter->wait_for(FollowerNotice{FollowerNotice::waiting_for_file, DAY2}));
        j.write(DAY1, "B1");
        ASSERT_TRUE(j.delivered(*run, 1));
        j.write(DAY1, "B2");
        ASSERT_TRUE(j.delivered(*run, 2));
    };
    run_cases({
        {"made in the day's last moments", made_before_midnight, {"B1", "B2"}},
        {"a clock stepped a day ahead while waiting", clock_steps_ahead, {"B1", "B2"}},
    });
}

// A clock that once ran a year ahead left a position in that day's file: later starts still catch up on what
// today's file got while the agent was closed.
TEST(EveryLineOnce, APositionInTheFutureDoesNotStopTheCatchUp) {
    const auto with_clock_ahead = [](bool ahead) {
        return [ahead](Journal& j) {
            j.folder.append(DAY0, "");
            {
                auto run = j.start(DAY0);
                ASSERT_TRUE(Journal::settled(*run));
                j.write(DAY0, "A1");
                ASSERT_TRUE(j.delivered(*run, 1));
                if (ahead) {
                    run->clock->set(FUTURE);
                    j.write(FUTURE, "F1");
                    ASSERT_TRUE(j.delivered(*run, 2));
                }
                Journal::let_it_look();
            }
            j.write(DAY1, "B1"); // the clock is right again, and the game wrote today's file while closed
            auto run = j.start(DAY1);
            ASSERT_TRUE(j.delivered(*run, 1));
            std::this_thread::sleep_for(200ms);
        };
    };
    run_cases({
        {"clock a year ahead once", with_clock_ahead(true), {"A1", "F1", "B1"}},
        {"clock always right", with_clock_ahead(false), {"A1", "B1"}},
    });
}

// A copy with the same bytes put in the file's place (cp and mv, a sync tool, sed -i) goes on where the file was
// read to: nothing is sent again, today's or yesterday's.
TEST(EveryLineOnce, AFileReplacedByACopyOfItselfIsNotSentAgain) {
    const auto replaced_by_a_copy = [](bool after_midnight) {
        return [after_midnight](Journal& j) {
            auto run = j.first_run("A1");
            if (after_midnight) {
                j.folder.append(DAY2, "");
                run->clock->set(DAY2);
            }
            j.write(DAY1, "A2");
            ASSERT_TRUE(j.delivered(*run, 2));
            fs::copy_file(j.folder / DAY1, j.folder / "copy.tmp");
            fs::rename(j.folder / "copy.tmp", j.folder / DAY1);
            Journal::let_it_look();
            j.write(DAY1, "A3");
            ASSERT_TRUE(j.delivered(*run, 3));
            std::this_thread::sleep_for(200ms);
        };
    };
    run_cases({
        {"today's file", replaced_by_a_copy(false), {"A1", "A2", "A3"}},
        {"yesterday's file", replaced_by_a_copy(true), {"A1", "A2", "A3"}},
    });
}

#ifdef __linux__ // ext4 gives a freed inode number to the next file made
// Yesterday's file, let go after a quiet while, deleted and made anew with the same inode number: the new file is
// read from its start, not from the old one's position.
TEST(EveryLineOnce, AFileMadeAnewWithTheOldInodeIsReadFromItsStart) {
    Journal j;
    WatcherTimings timings = fast_timings();
    timings.quiet_close = 100ms;
    auto run = j.first_run("vecchio 1", timings);
    for (const char* reagent : {"vecchio 2", "vecchio 3"})
        j.write(DAY1, reagent);
    ASSERT_TRUE(j.delivered(*run, 3));
    j.folder.append(DAY2, "");
    run->clock->set(DAY2);
    std::this_thread::sleep_for(500ms); // let go: nothing holds its inode any more
    const auto inode = [&] { return examine_path(j.folder / DAY1).value.identity; };
    const FileIdentity old_identity = inode();
    fs::remove(j.folder / DAY1);
    std::string made_anew;
    for (const char* reagent : {"nuovo 1", "nuovo 2", "nuovo 3", "nuovo 4"})
        made_anew += gathering(1, reagent);
    j.folder.append(DAY1, made_anew);
    if (inode() != old_identity) GTEST_SKIP() << "this file system did not give the old inode number again";
    ASSERT_TRUE(j.delivered(*run, 7));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(reagents_received(j.service),
              (Reagents{"vecchio 1", "vecchio 2", "vecchio 3", "nuovo 1", "nuovo 2", "nuovo 3", "nuovo 4"}));
}
#endif

// The state deleted with its folder, or an older copy of it put in its place, while the agent runs and only
// positions are saved (lines that hold no gathering): the whole state is written again, so that the next start
// goes on where reading was, neither from the end (losing what was written while closed) nor from before (sending
// again).
TEST(EveryLineOnce, AStateDeletedOrReplacedWhileRunningIsWrittenAgain) {
    // Only a line that holds no gathering is read after the state is gone: its position alone is saved.
    const auto lost = [](void (*lose)(const fs::path& state)) {
        return [lose](Journal& j) {
            {
                auto run = j.first_run("A1");
                Journal::let_it_look();
                lose(j.state_file);
                j.folder.append(DAY1, "[12/15/2026 10:05]  Sistema: Benvenuto\n");
                Journal::let_it_look();
            }
            j.write(DAY1, "scritto a programma chiuso");
            auto run = j.start(DAY1);
            ASSERT_TRUE(j.delivered(*run, 1));
            std::this_thread::sleep_for(200ms);
        };
    };
    // An older copy, taken before A2 was read, is put back while the agent still runs.
    const auto put_back = [](void (*put)(const fs::path& older, const fs::path& state)) {
        return [put](Journal& j) {
            {
                auto run = j.first_run("A1");
                Journal::let_it_look();
                const fs::path older = j.state_folder / "older.json";
                fs::copy_file(j.state_file, older);
                j.write(DAY1, "A2");
                ASSERT_TRUE(j.delivered(*run, 2));
                put(older, j.state_file);
                Journal::let_it_look();
            }
            j.close_with_a_last_run(DAY1);
        };
    };
    run_cases({
        {"data folder deleted",
         lost([](const fs::path& state) { fs::remove_all(state.parent_path()); }),
         {"A1", "scritto a programma chiuso"}},
        {"emptied in place",
         lost([](const fs::path& state) { fs::resize_file(state, 0); }),
         {"A1", "scritto a programma chiuso"}},
        {"an older copy renamed over it",
         put_back([](const fs::path& older, const fs::path& state) { fs::rename(older, state); }),
         {"A1", "A2", "ultimo"}},
        {"an older copy written over it in place",
         put_back([](const fs::path& older, const fs::path& state) {
             fs::copy_file(older, state, fs::copy_options::overwrite_existing);
         }),
         {"A1", "A2", "ultimo"}},
    });
}

// A day's file that was in the folder before its first start, known only at its end, and replaced by a copy of
// itself (or the whole folder moved away and copied back) is not sent again, during a run or while closed.
TEST(EveryLineOnce, AFileKnownOnlyAtItsEndReplacedByACopyIsNotSentAgain) {
    const auto copy_over = [](const fs::path& file) {
        fs::copy_file(file, file.string() + ".tmp");
        fs::rename(file.string() + ".tmp", file);
    };
    run_cases({
        {"replaced during a run",
         [&](Journal& j) {
             j.write(DAY0, "vecchio");
             {
                 auto run = j.first_run("A1");
                 Journal::let_it_look();
                 copy_over(j.folder / DAY0);
                 Journal::let_it_look();
                 Journal::let_it_look();
             }
             j.close_with_a_last_run(DAY1);
         },
         {"A1", "ultimo"}},
        {"replaced while closed",
         [&](Journal& j) {
             j.write(DAY0, "vecchio");
             {
                 auto run = j.first_run("A1");
                 Journal::let_it_look();
             }
             copy_over(j.folder / DAY0);
             j.close_with_a_last_run(DAY1);
         },
         {"A1", "ultimo"}},
        {"the folder moved away and copied back",
         [&](Journal& j) {
             j.write(DAY0, "vecchio");
             {
                 auto run = j.first_run("A1");
                 Journal::let_it_look();
                 const fs::path away = j.state_folder / "away";
                 fs::rename(j.folder.path(), away);
                 Journal::let_it_look();
                 fs::copy(away, j.folder.path(), fs::copy_options::recursive);
                 Journal::let_it_look();
                 j.write(DAY1, "A2");
                 ASSERT_TRUE(j.delivered(*run, 2));
                 Journal::let_it_look();
             }
             j.close_with_a_last_run(DAY1);
         },
         {"A1", "A2", "ultimo"}},
    });
}

// Today's file cut and written again while it is followed, shorter with the same first line or longer between two
// looks: what it holds now is read from its start.
TEST(EveryLineOnce, AFileRewrittenInPlaceIsReadFromItsStart) {
    const auto rewritten = [](std::vector<std::string> before, std::vector<std::string> after) {
        return [before, after](Journal& j) {
            auto run = j.first_run(before.front());
            for (std::size_t i = 1; i < before.size(); ++i)
                j.write(DAY1, before[i]);
            ASSERT_TRUE(j.delivered(*run, before.size()));
            Journal::let_it_look();
            {
                std::ofstream out(j.folder / DAY1, std::ios::trunc | std::ios::binary);
                for (const std::string& reagent : after)
                    out << gathering(1, reagent);
            }
            ASSERT_TRUE(j.delivered(*run, before.size() + after.size()));
            std::this_thread::sleep_for(200ms);
        };
    };
    run_cases({
        {"shorter, the same first line", rewritten({"A1", "A2", "A3"}, {"A1", "N1"}), {"A1", "A2", "A3", "A1", "N1"}},
        {"longer", rewritten({"A1", "A2"}, {"N1", "N2", "N3"}), {"A1", "A2", "N1", "N2", "N3"}},
    });
}

// The clock set back at a start, a year, or to a day older than a folder full of later days: what today's file
// got before the start is still caught up, and the file followed under that day keeps its place.
TEST(EveryLineOnce, AClockSetBackAtAStartStillCatchesUp) {
    const auto a_year_behind = [](Journal& j) {
        constexpr const char* A_YEAR_BEFORE = "2025_12_16_journal.txt";
        {
            auto run = j.first_run("A1");
            Journal::let_it_look();
        }
        j.write(A_YEAR_BEFORE, "B1");
        auto run = j.start(A_YEAR_BEFORE);
        ASSERT_TRUE(j.delivered(*run, 1));
        std::this_thread::sleep_for(200ms);
    };
    const auto among_many_later_days = [](Journal& j) {
        constexpr const char* OLD_DAY = "2019_01_01_journal.txt";
        for (int i = 0; i < 40; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "2026_%02d_%02d_journal.txt", 1 + i / 28, 1 + i % 28);
            j.folder.append(name, "riga\n");
        }
        {
            auto run = j.start("2026_02_20_journal.txt");
            ASSERT_TRUE(Journal::settled(*run));
            Journal::let_it_look();
        }
        {
            auto run = j.start(OLD_DAY);
            ASSERT_TRUE(Journal::settled(*run));
            j.write(OLD_DAY, "B1");
            ASSERT_TRUE(j.delivered(*run, 1));
            Journal::let_it_look();
        }
        j.write(OLD_DAY, "B2");
        auto run = j.start(OLD_DAY);
        ASSERT_TRUE(j.delivered(*run, 1));
        std::this_thread::sleep_for(200ms);
    };
    run_cases({
        {"a year behind", a_year_behind, {"A1", "B1"}},
        {"older than 40 later days", among_many_later_days, {"B1", "B2"}},
    });
}

// A folder's very first start while the folder is away (a share not yet connected): when it comes back, what it
// held was there before, and is not sent.
TEST(EveryLineOnce, AFirstStartWhileTheFolderIsAwaySendsNothingOld) {
    Journal j;
    j.write(DAY0, "vecchio ieri");
    j.write(DAY1, "vecchio oggi");
    const fs::path away = j.state_folder / "away";
    fs::rename(j.folder.path(), away);
    auto run = j.start(DAY1);
    ASSERT_TRUE(run->reporter->wait_for(FollowerNotice::waiting_for_file));
    fs::rename(away, j.folder.path());
    ASSERT_TRUE(run->reporter->wait_for(FollowerNotice::following));
    j.write(DAY1, "nuovo");
    ASSERT_TRUE(j.delivered(*run, 1));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(reagents_received(j.service), Reagents{"nuovo"});
}

#ifndef _WIN32 // Windows refuses to remove a folder that holds an open file: the state file is held open
// The state's folder replaced by a plain file while the agent runs: the state cannot be written, which is said in
// red, and what is read meanwhile waits, named in the queue; once the file is gone, the state is written whole
// again and the gathering goes.
TEST(EveryLineOnce, AStateThatCannotBeWrittenForAWhileLosesNothing) {
    Journal j;
    auto run = j.first_run("A1");
    fs::remove_all(j.state_file.parent_path());
    std::ofstream(j.state_file.parent_path()) << "not a folder";
    ASSERT_TRUE(run->reporter->wait_for<StateNotSaved>());
    j.write(DAY1, "A2");
    ASSERT_TRUE(run->reporter->wait_for(DeliveryFact{ResendQueue{1, true}}));
    fs::remove(j.state_file.parent_path());
    ASSERT_TRUE(run->reporter->wait_for<StateSavedAgain>());
    ASSERT_TRUE(j.delivered(*run, 2));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(reagents_received(j.service), (Reagents{"A1", "A2"}));
}
#endif

} // namespace
