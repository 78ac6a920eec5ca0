#include "support/recording_reporter.h"
#include "support/temp_dir.h"
#include "support/watcher_run.h"
#include "tools/local_service.h"
#include "worker/journal_watcher.h"

#include <gtest/gtest.h>

#include <thread>

using namespace alembra;

namespace {

using namespace std::chrono_literals;
using Entry = RecordingReporter::Entry;

TEST(JournalWatcher, FollowsTheFileFromItsEndAndDeliversEachGatheringOnce) {
    LocalService service;
    TempDir dir;
    dir.append(DAY1, gathering(9, "Vecchia Erba") + "[12/15/2026 10:00]  Sistema: Hai raccolto : 1 Erba a metà");
    WatcherRun run(service.url(), dir.path());
    ASSERT_TRUE(run.reporter->wait_for_log(std::string("In ascolto: ") + DAY1));

    dir.append(DAY1, "chiacchiere della gilda\n[12/15/2026 10:04]  Sistema: Hai raccolto : 3 Erba Lu");
    std::this_thread::sleep_for(100ms); // the writer is slow: the watcher reads the torn line first
    dir.append(DAY1, std::string("cente") + "\r\n" + gathering(7, "Radice  ") + gathering(1, "Muschio"));
    ASSERT_TRUE(run.reporter->wait_for_log("⏺", 3));

    const auto logs = run.reporter->logs();
    ASSERT_GE(logs.size(), 5u);
    EXPECT_EQ(logs[0], "Connessione al server OK.");
    EXPECT_EQ(logs[1], std::string("In ascolto: ") + DAY1);
    EXPECT_EQ(logs[2].rfind("⏺ +3× Erba Lucente  [", 0), 0u) << logs[2];
    EXPECT_EQ(logs[3].rfind("⏺ +7× Radice  [", 0), 0u) << logs[3];
    EXPECT_EQ(logs[4].rfind("⏺ +1× Muschio  [", 0), 0u) << logs[4];
    EXPECT_NE(logs[2].find("]"), logs[2].size() - 2); // a zone stands in the brackets
    EXPECT_EQ(reagents_received(service), (std::vector<std::string>{"Erba Lucente", "Radice", "Muschio"}));

    const auto entries = run.reporter->entries();
    EXPECT_EQ(entries[1], (Entry{"status", "In ascolto...", "#4ade80"}));
    EXPECT_EQ(entries[2], (Entry{"listening", "", ""}));
    EXPECT_EQ(entries[3], (Entry{"queued", "0", ""})); // nothing waits from before
    EXPECT_EQ(entries[0].detail, "green");
    EXPECT_EQ(entries[4].detail, "gold");
    EXPECT_EQ(entries[5].detail, "green");
}

TEST(JournalWatcher, FileThatAppearsLaterIsReadFromItsStart) {
    LocalService service;
    TempDir dir;
    WatcherRun run(service.url(), dir.path());
    ASSERT_TRUE(run.reporter->wait_for_log(std::string("In attesa di ") + DAY1 + "...", 2)); // it repeats
    EXPECT_EQ(run.reporter->entries().back().detail, "muted");

    dir.append(DAY1, gathering(2, "Prima") + gathering(4, "Seconda"));
    ASSERT_TRUE(run.reporter->wait_for_log("⏺", 2));
    EXPECT_EQ(reagents_received(service), (std::vector<std::string>{"Prima", "Seconda"}));
}

TEST(JournalWatcher, ANewDayHandsOverTheHeldLineAndReadsTheNewFileFromItsStart) {
    LocalService service;
    TempDir dir;
    dir.append(DAY1, "");
    WatcherRun run(service.url(), dir.path());
    ASSERT_TRUE(run.reporter->wait_for_log(std::string("In ascolto: ") + DAY1));

    dir.append(DAY1, gathering(1, "Sera") + "[12/15/2026 23:59]  Sistema: Hai raccolto : 5 Mezzanotte");
    dir.append(DAY2, gathering(6, "Alba"));
    ASSERT_TRUE(run.reporter->wait_for_log("⏺", 1));
    run.clock->set(DAY2);
    ASSERT_TRUE(run.reporter->wait_for_log(std::string("In ascolto: ") + DAY2));
    dir.append(DAY2, gathering(8, "Mattino"));
    ASSERT_TRUE(run.reporter->wait_for_log("⏺", 4));
    EXPECT_EQ(reagents_received(service), (std::vector<std::string>{"Sera", "Mezzanotte", "Alba", "Mattino"}));
}

TEST(JournalWatcher, RejectedOrFailedCheckEndsTheRunWithAStopRequest) {
    LocalService rejecting({"--check-status", "401"});
    TempDir dir;
    const std::pair<std::string, std::string> cases[] = {
        {rejecting.url(), "Token non valido. Controllalo nella pagina Agent."},
        {"https://127.0.0.1:1", "Impossibile connettersi a https://127.0.0.1:1: "},
    };
    for (const auto& [url, message] : cases) {
        WatcherRun run(url, dir.path());
        run.join(); // the worker ends by itself
        const auto entries = run.reporter->entries();
        ASSERT_EQ(entries.size(), 2u) << url;
        EXPECT_EQ(entries[0].text.rfind(message, 0), 0u) << entries[0].text;
        EXPECT_GT(entries[0].text.size(), message.size() - 2);
        EXPECT_EQ(entries[0].detail, "red");
        EXPECT_EQ(entries[1].kind, "stop");
    }
}

TEST(JournalWatcher, FailedSubmissionIsReportedAndTheNextLineStillGoes) {
    LocalService service({"--answer", "html"});
    TempDir dir;
    dir.append(DAY1, "");
    WatcherRun run(service.url(), dir.path());
    ASSERT_TRUE(run.reporter->wait_for_log("In ascolto: "));
    dir.append(DAY1, gathering(1, "Uno") + gathering(2, "Due"));
    ASSERT_TRUE(run.reporter->wait_for_log("Errore invio: ", 2));
    EXPECT_EQ(reagents_received(service), (std::vector<std::string>{"Uno", "Due"}));
}

TEST(JournalWatcher, BadLinesAreReportedAndReadingGoesOnAtOnce) {
    LocalService service;
    TempDir dir;
    dir.append(DAY1, "");
    WatcherTimings timings = fast_timings();
    timings.read_failure_pause = 60s; // a read failure would hold everything up
    WatcherRun run(service.url(), dir.path(), timings);
    ASSERT_TRUE(run.reporter->wait_for_log("In ascolto: "));

    const std::string bad_date = "[04/31/2026 10:04]  Sistema: Hai raccolto : 3 " + std::string(300, 'e');
    const std::string too_long = gathering(1, std::string(70 * 1024, 'x'));
    dir.append(DAY1, bad_date + "\n" + gathering(1, "Dopo la data") + too_long + gathering(2, "Dopo la riga lunga"));
    ASSERT_TRUE(run.reporter->wait_for_log("⏺", 2));

    const auto logs = run.reporter->logs();
    ASSERT_EQ(logs.size(), 6u);
    EXPECT_EQ(logs[2], "Riga ignorata: " + bad_date.substr(0, 200));
    EXPECT_EQ(logs[4], "Riga troppo lunga ignorata");
    EXPECT_EQ(reagents_received(service), (std::vector<std::string>{"Dopo la data", "Dopo la riga lunga"}));
}

TEST(JournalWatcher, ReadFailureIsReportedAndFollowingGoesOn) {
    LocalService service;
    TempDir dir;
    std::filesystem::create_directory(dir / DAY1); // exists, opens, but cannot be read as a file
    WatcherRun run(service.url(), dir.path());
    ASSERT_TRUE(run.reporter->wait_for_log("Errore lettura file: "));
    EXPECT_EQ(run.reporter->entries().back().detail, "red");

    std::filesystem::remove(dir / DAY1);
    dir.append(DAY1, "");
    ASSERT_TRUE(run.reporter->wait_for_log("In ascolto: " + std::string(DAY1)));
    dir.append(DAY1, gathering(3, "Ripresa"));
    ASSERT_TRUE(run.reporter->wait_for_log("⏺"));
}

TEST(JournalWatcher, StopWhileWaitingForTheFileEndsTheWorkerPromptly) {
    LocalService service;
    TempDir dir;
    WatcherRun run(service.url(), dir.path(), WatcherTimings{}); // real timings: 20 steps of 0.5 s
    ASSERT_TRUE(run.reporter->wait_for_log("In attesa di "));
    const auto begin = std::chrono::steady_clock::now();
    run.stop();
    run.join();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s); // not the 10 s of a whole wait
    EXPECT_EQ(run.reporter->logs().size(), 2u);              // nothing reported on the way out
}

} // namespace
