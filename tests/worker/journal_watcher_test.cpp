/*
 * Runs the watcher's worker against a local HTTPS service and a temporary journal folder, then
 * compares the events it reported with the reagents that reached the service. The worker runs
 * beside the test, so a test first waits on the recording reporter for the event that shows how
 * far the worker has got, and only then appends text, moves the clock or compares. Skipping such a
 * wait changes what is tested, because text written before the following notice is old text to the
 * watcher and text written after it is new.
 */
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

RunEvent following(const char* day) {
    return FollowerNotice{FollowerNotice::following, day};
}

TEST(JournalWatcher, FollowsTheFileFromItsEndAndDeliversEachGatheringOnce) {
    LocalService service;
    TempDir dir;
    // Both gatherings are older than the run, so neither may be delivered. The second has no line
    // break yet; its line only ends with the chatter appended below, and its beginning lies before
    // the point where following starts.
    dir.append(DAY1, gathering(9, "Vecchia Erba") + "[12/15/2026 10:00]  Sistema: Hai raccolto : 1 Erba a metà");
    WatcherRun run(service.url(), dir.path());
    ASSERT_TRUE(run.reporter->wait_for(following(DAY1)));

    dir.append(DAY1, "chiacchiere della gilda\n[12/15/2026 10:04]  Sistema: Hai raccolto : 3 Erba Lu");
    std::this_thread::sleep_for(100ms); // the writer is slow: the watcher reads the torn line first
    // Completes the torn line: "Erba Lu" and "cente" must come out as one reagent, without the
    // carriage return. The spaces after "Radice" must be gone from the delivered name too.
    dir.append(DAY1, std::string("cente") + "\r\n" + gathering(7, "Radice  ") + gathering(1, "Muschio"));
    ASSERT_TRUE(run.reporter->wait_for<Delivered>(3));

    const auto events = run.reporter->events();
    // Four opening events and three deliveries make seven. Stopping here on fewer keeps the
    // indexing below, which goes up to events[6], in range.
    ASSERT_GE(events.size(), 7u);
    ConnectionChecked accepted;
    accepted.outcome.kind = CheckOutcome::accepted;
    accepted.address = service.url();
    EXPECT_EQ(events[0], RunEvent(accepted));
    EXPECT_EQ(events[1], RunEvent(Listening{}));
    EXPECT_EQ(events[2], RunEvent(ResendQueue{0, false})); // nothing waits from before
    EXPECT_EQ(events[3], following(DAY1));
    const std::pair<std::string, std::uint64_t> delivered[] = {{"Erba Lucente", 3}, {"Radice", 7}, {"Muschio", 1}};
    for (std::size_t i = 0; i < std::size(delivered); ++i) {
        const auto* e = fact_in<Delivered>(events[4 + i]);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(std::pair(e->gathering.reagent, e->gathering.quantity), delivered[i]);
        EXPECT_FALSE(e->zone.empty()); // the zone the service answered
    }
    // The exact list also shows that nothing from before the start was sent and that nothing was
    // sent twice.
    EXPECT_EQ(reagents_received(service), (std::vector<std::string>{"Erba Lucente", "Radice", "Muschio"}));
}

TEST(JournalWatcher, FileThatAppearsLaterIsReadFromItsStart) {
    LocalService service;
    TempDir dir;
    WatcherRun run(service.url(), dir.path());
    // Only after the second notice is it certain that the watcher looked, found no file and looked
    // again. The file created next is therefore new to it, and the lines it already holds when
    // found must be delivered, not skipped.
    ASSERT_TRUE(run.reporter->wait_for(FollowerNotice{FollowerNotice::waiting_for_file, DAY1}, 2)); // again

    dir.append(DAY1, gathering(2, "Prima") + gathering(4, "Seconda"));
    ASSERT_TRUE(run.reporter->wait_for<Delivered>(2));
    EXPECT_EQ(reagents_received(service), (std::vector<std::string>{"Prima", "Seconda"}));
}

// The line the old day's file ends in without a line break is held until its line break comes, after midnight too.
TEST(JournalWatcher, ANewDayHoldsTheTornLineAndReadsTheNewFileFromItsStart) {
    LocalService service;
    TempDir dir;
    // An empty file lets the run begin by following instead of waiting for a file.
    dir.append(DAY1, "");
    WatcherRun run(service.url(), dir.path());
    ASSERT_TRUE(run.reporter->wait_for(following(DAY1)));

    dir.append(DAY1, gathering(1, "Sera") + "[12/15/2026 23:59]  Sistema: Hai raccolto : 5 Mezzanotte");
    // Written while the clock still shows the old day. "Alba" is thus in the new file before the
    // watcher turns to it, and its delivery shows that reading began at the start and not at the
    // end.
    dir.append(DAY2, gathering(6, "Alba"));
    // "Sera" stands before the torn line in the same file, so its delivery shows that the old file
    // was being read before the day changes.
    ASSERT_TRUE(run.reporter->wait_for<Delivered>(1));
    run.clock->set(DAY2);
    ASSERT_TRUE(run.reporter->wait_for(following(DAY2)));
    dir.append(DAY2, gathering(8, "Mattino"));
    ASSERT_TRUE(run.reporter->wait_for<Delivered>(3));
    // The line break reaches the old file after the switch, which is why "Mezzanotte" arrives last
    // although it was written before "Mattino".
    dir.append(DAY1, "\n");
    ASSERT_TRUE(run.reporter->wait_for<Delivered>(4));
    EXPECT_EQ(reagents_received(service), (std::vector<std::string>{"Sera", "Alba", "Mattino", "Mezzanotte"}));
}

TEST(JournalWatcher, RejectedOrFailedCheckEndsTheRunWithAStopRequest) {
    LocalService rejecting({"--check-status", "401"});
    TempDir dir;
    // The first address answers the check with 401. The second gives no answer at all, so its
    // check ends in a request failure and not in a status.
    const std::pair<std::string, CheckOutcome::Kind> cases[] = {
        {rejecting.url(), CheckOutcome::rejected},
        {"https://127.0.0.1:1", CheckOutcome::failed},
    };
    for (const auto& [url, kind] : cases) {
        WatcherRun run(url, dir.path());
        run.join(); // the worker ends by itself
        const auto events = run.reporter->events();
        ASSERT_EQ(events.size(), 1u) << url;
        const auto* checked = fact_in<ConnectionChecked>(events[0]);
        ASSERT_NE(checked, nullptr) << url;
        EXPECT_EQ(checked->outcome.kind, kind);
        EXPECT_EQ(checked->address, url);
        // A rejection is an answer, so it carries no request failure; a failed check must name
        // one.
        EXPECT_EQ(checked->outcome.failure.kind == RequestFailure::none, kind != CheckOutcome::failed);
        EXPECT_EQ(run.reporter->stop_requests(), 1);
        EXPECT_EQ(run.reporter->stopped_after(), 1u); // after what it says, so that the window shows it first
    }
}

TEST(JournalWatcher, FailedSubmissionIsReportedAndTheNextLineStillGoes) {
    // In this mode the service stores the submission and then answers with an HTML page. The
    // client cannot take that as a success, yet both reagents are found at the service.
    LocalService service({"--answer", "html"});
    TempDir dir;
    dir.append(DAY1, "");
    WatcherRun run(service.url(), dir.path());
    ASSERT_TRUE(run.reporter->wait_for(FollowerNotice::following));
    dir.append(DAY1, gathering(1, "Uno") + gathering(2, "Due"));
    ASSERT_TRUE(run.reporter->wait_for<SendFailed>(2));
    EXPECT_EQ(reagents_received(service), (std::vector<std::string>{"Uno", "Due"}));
}

TEST(JournalWatcher, BadLinesAreReportedAndReadingGoesOnAtOnce) {
    LocalService service;
    TempDir dir;
    dir.append(DAY1, "");
    WatcherTimings timings = fast_timings();
    timings.read_failure_pause = 60s; // a read failure would hold everything up
    WatcherRun run(service.url(), dir.path(), timings);
    ASSERT_TRUE(run.reporter->wait_for(FollowerNotice::following));

    // April has 30 days, so this line has the right form but an impossible date. The 300 letters
    // make it longer than the 200 characters that the report keeps.
    const std::string bad_date = "[04/31/2026 10:04]  Sistema: Hai raccolto : 3 " + std::string(300, 'e');
    const std::string too_long = gathering(1, std::string(70 * 1024, 'x'));
    dir.append(DAY1, bad_date + "\n" + gathering(1, "Dopo la data") + too_long + gathering(2, "Dopo la riga lunga"));
    ASSERT_TRUE(run.reporter->wait_for<Delivered>(2));

    const auto logged = run.reporter->logged();
    // Two opening entries come first, then the ignored line, a delivery, the line that was too
    // long and the second delivery, which puts the two complaints at 2 and 4.
    ASSERT_EQ(logged.size(), 6u);
    EXPECT_EQ(logged[2], RunEvent(LineIgnored{bad_date.substr(0, 200)}));
    EXPECT_TRUE(is<LineTooLong>(logged[4]));
    EXPECT_EQ(reagents_received(service), (std::vector<std::string>{"Dopo la data", "Dopo la riga lunga"}));
}

TEST(JournalWatcher, ReadFailureIsReportedAndFollowingGoesOn) {
    LocalService service;
    TempDir dir;
    std::filesystem::create_directory(dir / DAY1); // exists, opens, but cannot be read as a file
    WatcherRun run(service.url(), dir.path());
    ASSERT_TRUE(run.reporter->wait_for(FollowerNotice::read_failed));

    // Puts a real file where the directory was, under the same name and during the same run, so
    // recovery must come without a restart.
    std::filesystem::remove(dir / DAY1);
    dir.append(DAY1, "");
    ASSERT_TRUE(run.reporter->wait_for(following(DAY1)));
    dir.append(DAY1, gathering(3, "Ripresa"));
    ASSERT_TRUE(run.reporter->wait_for<Delivered>());
}

TEST(JournalWatcher, StopWhileWaitingForTheFileEndsTheWorkerPromptly) {
    LocalService service;
    TempDir dir;
    dir.append("2026_12_14_journal.txt", ""); // an older day's: the journal's folder, not a wrong one
    WatcherRun run(service.url(), dir.path(), WatcherTimings{}); // real timings: 20 steps of 0.5 s
    // The stop must come while the worker is inside its wait; an earlier one would not show that
    // the wait can be cut short.
    ASSERT_TRUE(run.reporter->wait_for(FollowerNotice::waiting_for_file));
    const auto begin = std::chrono::steady_clock::now();
    run.stop();
    run.join();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s); // not the 10 s of a whole wait
    EXPECT_EQ(run.reporter->logged().size(), 2u);            // nothing reported on the way out
}

} // namespace
