/*
 * Runs the real watcher on a thread of its own against a local service and a temporary folder, and
 * checks what it logs and what the service receives. WatcherRun ties the pieces together: the stop
 * flag, the reporter and the clock are shared with the worker, while the test appends to the
 * journal and turns the clock. Tests wait for the log that proves how far the watcher has got
 * before they change the files again, since the state it finds decides where reading starts. The
 * last test checks that choice alone, without a thread.
 */
#include "journal/journal_watcher.h"
#include "support/local_service.h"
#include "support/recording_reporter.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono_literals;
using Entry = RecordingReporter::Entry;

constexpr const char* DAY1 = "2026_12_15_journal.txt";
constexpr const char* DAY2 = "2026_12_16_journal.txt";

// The line ends in a newline and so counts as complete; tests that want a torn line write it out
// by hand.
std::string gathering(int quantity, const std::string& reagent) {
    return "[12/15/2026 10:04]  Sistema: Hai raccolto : " + std::to_string(quantity) + " " + reagent + "\n";
}

// The clock the watcher reads the day's file name from; tests move it across midnight.
class DayClock {
public:
    void set(std::string name) {
        // The watcher's thread may be reading the name while a test changes it.
        std::lock_guard lock(mutex_);
        name_ = std::move(name);
    }
    std::string get() const {
        std::lock_guard lock(mutex_);
        return name_;
    }

private:
    mutable std::mutex mutex_;
    std::string name_ = DAY1;
};

// A whole wait for a missing file takes 5 * 20 ms = 100 ms here, short enough for a test to see it
// repeat.
WatcherTimings fast_timings() {
    WatcherTimings t;
    t.idle_poll = 20ms;
    t.missing_step = 20ms;
    t.missing_steps = 5;
    t.read_failure_pause = 200ms;
    return t;
}

// One run of the watcher on its own thread, stopped and joined at the end of the test.
class WatcherRun {
public:
    WatcherRun(const std::string& url, const std::filesystem::path& folder, WatcherTimings timings = fast_timings(),
               std::string token = LocalService::TOKEN) {
        // The lambda keeps its own reference to the clock, so it does not depend on this object.
        WatcherOptions options{{url, test_ca_pem()}, timings, [clock = clock] { return clock->get(); }};
        auto watcher = std::make_unique<JournalWatcher>(std::move(token), folder, active, reporter, std::move(options));
        // The thread's function owns the watcher, so the watcher lives until _run() has returned.
        thread_ = std::thread([watcher = std::move(watcher)] { watcher->_run(); });
    }
    ~WatcherRun() {
        // The flag must be cleared before joining, or join would wait for a worker that has no
        // reason to end. A test that called join() itself leaves nothing joinable.
        stop();
        if (thread_.joinable()) thread_.join();
    }
    void stop() { active->store(false); }
    void join() { thread_.join(); }

    std::shared_ptr<std::atomic<bool>> active = std::make_shared<std::atomic<bool>>(true);
    std::shared_ptr<RecordingReporter> reporter = std::make_shared<RecordingReporter>();
    std::shared_ptr<DayClock> clock = std::make_shared<DayClock>();

private:
    std::thread thread_;
};

std::vector<std::string> reagents_received(const LocalService& service) {
    std::vector<std::string> names;
    for (const auto& event : service.received())
        names.push_back(event["reagent"]);
    return names;
}

TEST(JournalWatcher, FollowsTheFileFromItsEndAndDeliversEachGatheringOnce) {
    LocalService service;
    TempDir dir;
    // A complete gathering and an unfinished line are in the file before the watcher starts.
    // Neither may be delivered: reading begins at the end, so even the later rest of that line
    // arrives without its head.
    dir.append(DAY1, gathering(9, "Vecchia Erba") + "[12/15/2026 10:00]  Sistema: Hai raccolto : 1 Erba a metà");
    WatcherRun run(service.url(), dir.path());
    ASSERT_TRUE(run.reporter->wait_for_log(std::string("In ascolto: ") + DAY1));

    dir.append(DAY1, "chiacchiere della gilda\n[12/15/2026 10:04]  Sistema: Hai raccolto : 3 Erba Lu");
    std::this_thread::sleep_for(100ms); // the writer is slow: the watcher reads the torn line first
    // This completes "Erba Lu" to "Erba Lucente". The carriage return and the blanks after Radice
    // must not end up in the names.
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
    // The entries hold the status and listening calls as well as the logs, so the second log is
    // expected at index 3 here.
    EXPECT_EQ(entries[1], (Entry{"status", "In ascolto...", "#4ade80"}));
    EXPECT_EQ(entries[2], (Entry{"listening", "", ""}));
    EXPECT_EQ(entries[0].detail, "green");
    EXPECT_EQ(entries[3].detail, "gold");
    EXPECT_EQ(entries[4].detail, "green");
}

TEST(JournalWatcher, FileThatAppearsLaterIsReadFromItsStart) {
    LocalService service;
    TempDir dir;
    WatcherRun run(service.url(), dir.path());
    // Two waiting messages prove that the first look found nothing. Were the file made sooner, it
    // could count as already present and be read from its end.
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

    // Mezzanotte has no newline yet, so it is held back: waiting for one gathering below means
    // Sera alone. The change of day has to deliver it, before anything from the new file.
    dir.append(DAY1, gathering(1, "Sera") + "[12/15/2026 23:59]  Sistema: Hai raccolto : 5 Mezzanotte");
    // This file exists before the clock turns and is still read from offset 0, so Alba is not
    // skipped.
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
    // Both lines fail, and each must reach the service once: a failed submission is not sent
    // again.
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

    // 04/31 has the right form but is no calendar day, so the line is invalid. Its length, well
    // over 200 bytes, shows the clipping of the report.
    const std::string bad_date = "[04/31/2026 10:04]  Sistema: Hai raccolto : 3 " + std::string(300, 'e');
    const std::string too_long = gathering(1, std::string(70 * 1024, 'x'));
    dir.append(DAY1, bad_date + "\n" + gathering(1, "Dopo la data") + too_long + gathering(2, "Dopo la riga lunga"));
    ASSERT_TRUE(run.reporter->wait_for_log("⏺", 2));

    const auto logs = run.reporter->logs();
    // Connection, listening, bad date, first gathering, long line, second gathering: one log each,
    // in file order.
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
    // Waiting for the second announcement lets the watcher find the new file first. It is still
    // empty then, so whether reading starts at its end or its start makes no difference.
    ASSERT_TRUE(run.reporter->wait_for_log("In ascolto: " + std::string(DAY1), 2));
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

// With a position reached in the same file, the smaller of position and size wins: 100 in a file
// of 500 gives 100, in one of 40 gives 40. Without one, first_look chooses between the size, 500,
// and 0.
TEST(ReadPosition, WhereAReopenedFileIsReadFrom) {
    const std::optional<ReadPosition> none;
    const std::optional<ReadPosition> reached = ReadPosition{DAY1, 100};
    struct Case {
        std::optional<ReadPosition> reached;
        const char* name;
        std::uint64_t size;
        bool first_look;
        std::uint64_t expected;
    } cases[] = {
        {none, DAY1, 500, true, 500},     // the file found at the first look: its end
        {none, DAY1, 500, false, 0},      // appeared later, or a new day: its start
        {reached, DAY1, 500, false, 100}, // after a read failure: where reading had reached
        {reached, DAY1, 100, false, 100}, {reached, DAY1, 40, false, 40}, // it has shrunk meanwhile: its end
        {reached, DAY2, 500, false, 0},                                   // another file
    };
    for (const Case& c : cases)
        EXPECT_EQ(start_offset(c.reached, c.name, c.size, c.first_look), c.expected);
}

} // namespace
