// Faults around delivery that a run must survive without sending anything twice or losing it: a token revoked
// during the run, a state that cannot be written.
#include "delivery/delivery_store.h"
#include "delivery/sha256.h"
#include "support/temp_dir.h"
#include "support/watcher_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <optional>
#include <sys/resource.h>

using namespace alembra;

namespace {

using namespace std::chrono_literals;

// The token is revoked while the run follows the journal: the service takes nothing, so the gathering waits under
// its token, the run says the token is not valid and asks to stop as the check does; with a valid token the
// next run delivers it once.
TEST(DeliveryFaults, ATokenRevokedDuringTheRunKeepsTheGatheringAndStops) {
    TempDir dir, state_dir;
    dir.append(DAY1, "");
    const auto state_file = state_dir / "state.json";
    auto store = std::make_shared<DeliveryStore>(state_file);
    {
        LocalService revoking({"--revoke-after", "1"});
        WatcherRun run(revoking.url(), dir.path(), fast_timings(), LocalService::TOKEN, store);
        ASSERT_TRUE(run.reporter->wait_for(FollowerNotice::following));
        dir.append(DAY1, gathering(1, "prima"));
        ASSERT_TRUE(run.reporter->wait_for<Delivered>());
        dir.append(DAY1, gathering(1, "dopo la revoca"));
        ASSERT_TRUE(run.reporter->wait_for<TokenRejected>());
        ASSERT_TRUE(run.reporter->wait_for_stop());
        const auto events = run.reporter->events();
        const auto why =
            std::find_if(events.begin(), events.end(), [](const RunEvent& e) { return is<TokenRejected>(e); });
        EXPECT_LT(static_cast<std::size_t>(why - events.begin()), *run.reporter->stopped_after()); // said, then asked
        EXPECT_EQ(reagents_received(revoking), std::vector<std::string>{"prima"});
    }
    EXPECT_EQ(store->waiting_count(sha256_hex(LocalService::TOKEN)), 1u);

    LocalService service;
    WatcherRun run(service.url(), dir.path(), fast_timings(), LocalService::TOKEN, store);
    ASSERT_TRUE(run.reporter->wait_for<Delivered>());
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(reagents_received(service), std::vector<std::string>{"dopo la revoca"});
}

// A new token after a 401: the refused gathering and the line written while the agent was stopped both arrive under
// the new token, once; what was read is the folder's, so the new token goes on where the refused one stopped.
TEST(DeliveryFaults, ANewTokenAfterA401SendsWhatTheRefusedOneLeft) {
    TempDir dir, state_dir;
    dir.append(DAY1, "");
    auto store = std::make_shared<DeliveryStore>(state_dir / "state.json");
    {
        LocalService revoking({"--revoke-after", "1"});
        WatcherRun run(revoking.url(), dir.path(), fast_timings(), LocalService::TOKEN, store);
        ASSERT_TRUE(run.reporter->wait_for(FollowerNotice::following));
        dir.append(DAY1, gathering(1, "prima"));
        ASSERT_TRUE(run.reporter->wait_for<Delivered>());
        dir.append(DAY1, gathering(1, "rifiutata"));
        ASSERT_TRUE(run.reporter->wait_for_stop());
    }
    dir.append(DAY1, gathering(1, "scritta a programma fermo"));

    const std::string new_token = "new-token-0b7e";
    LocalService service({"--token", new_token});
    auto reopened = std::make_shared<DeliveryStore>(state_dir / "state.json"); // as at the next start
    WatcherRun run(service.url(), dir.path(), fast_timings(), new_token, reopened);
    ASSERT_TRUE(run.reporter->wait_for<Delivered>(2));
    EXPECT_TRUE(run.reporter->wait_for(DeliveryFact{TakenFromRefused{1}}));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(reagents_received(service), (std::vector<std::string>{"rifiutata", "scritta a programma fermo"}));
    EXPECT_EQ(reopened->waiting_count(sha256_hex(LocalService::TOKEN)), 0u);
}

// The disk is full (a file size limit here, as prlimit --fsize gives): no request leaves, the gatherings wait in
// memory and are counted, the status says why in amber; once the state can be written again they are sent once.
TEST(DeliveryFaults, NothingIsSentWhileTheStateCannotBeWritten) {
    TempDir dir, state_dir;
    dir.append(DAY1, "");
    const auto state_file = state_dir / "state.json";
    LocalService service;
    WatcherRun run(service.url(), dir.path(), fast_timings(), LocalService::TOKEN,
                   std::make_shared<DeliveryStore>(state_file));
    ASSERT_TRUE(run.reporter->wait_for(FollowerNotice::following));
    dir.append(DAY1, gathering(1, "prima"));
    ASSERT_TRUE(run.reporter->wait_for<Delivered>());

    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tight = old;
    // Room for the journal's few lines (this process writes them too), none for another record of the state file
    // (already larger) or for the whole state with two gatherings.
    tight.rlim_cur = 256;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    dir.append(DAY1, gathering(1, "a disco pieno 1") + gathering(1, "a disco pieno 2"));
    const bool paused = run.reporter->wait_for<StateNotSaved>();
    const bool counted = run.reporter->wait_until([](const RunEvent& e) {
        const auto* queue = fact_in<ResendQueue>(e);
        return queue && queue->length == 2;
    });
    std::this_thread::sleep_for(300ms); // several resend pauses
    const auto received_while_full = reagents_received(service);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    std::signal(SIGXFSZ, previous_handler);

    EXPECT_TRUE(paused);
    EXPECT_TRUE(counted);
    EXPECT_EQ(received_while_full, std::vector<std::string>{"prima"});
    ASSERT_TRUE(run.reporter->wait_for<Delivered>(3));
    EXPECT_TRUE(run.reporter->wait_for<StateSavedAgain>());
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(reagents_received(service), (std::vector<std::string>{"prima", "a disco pieno 1", "a disco pieno 2"}));
    const auto state = read_delivery_state(state_file);
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->gatherings.empty());
}

// A state file that is not one is moved aside and told before the check, whatever the check says: the run says
// what it was and where it went, and what the journal holds next is delivered from an empty state.
TEST(DeliveryFaults, AStateFileThatIsNoneIsToldAtTheStartOfTheRun) {
    LocalService service;
    for (const std::string& url : {service.url(), std::string("https://127.0.0.1:1")}) {
        SCOPED_TRACE(url);
        TempDir dir, state_dir;
        dir.append(DAY1, "");
        state_dir.append("state.json", "not a state\n");
        WatcherRun run(url, dir.path(), fast_timings(), LocalService::TOKEN,
                       std::make_shared<DeliveryStore>(state_dir / "state.json"));
        const bool connects = url == service.url();
        if (connects) {
            ASSERT_TRUE(run.reporter->wait_for(FollowerNotice::following));
        } else {
            run.join();
        }
        const auto events = run.reporter->events();
        ASSERT_GE(events.size(), 2u);
        const auto* problem = fact_in<StateProblem>(events[0]);
        ASSERT_NE(problem, nullptr);
        EXPECT_EQ(problem->kind, StateProblem::unreadable);
        EXPECT_TRUE(problem->cause.kind != StateCause::system || !problem->cause.error.empty());
        EXPECT_EQ(problem->kept_as.rfind("state.json.broken-", 0), 0u) << problem->kept_as;
        EXPECT_TRUE(std::filesystem::exists(state_dir / problem->kept_as));
        const auto* checked = fact_in<ConnectionChecked>(events[1]);
        ASSERT_NE(checked, nullptr);
        EXPECT_EQ(checked->outcome.kind, connects ? CheckOutcome::accepted : CheckOutcome::failed);
        if (!connects) continue;
        dir.append(DAY1, gathering(2, "dopo"));
        EXPECT_TRUE(run.reporter->wait_until([](const RunEvent& e) {
            const auto* delivered = fact_in<Delivered>(e);
            return delivered && delivered->gathering.reagent == "dopo" && delivered->gathering.quantity == 2;
        }));
    }
}

// A service that answers everything with 500: the check says so after its green line, and each gathering is told
// in red and as possibly received, never sent again.
TEST(DeliveryFaults, AnErrorAnswerIsAFailureThatIsNotSentAgain) {
    TempDir dir;
    dir.append(DAY1, "");
    LocalService service({"--check-status", "500", "--submit-status", "500"});
    WatcherRun run(service.url(), dir.path());
    ASSERT_TRUE(run.reporter->wait_for(FollowerNotice::following));
    dir.append(DAY1, gathering(1, "Erba") + gathering(2, "Radice"));
    ASSERT_TRUE(run.reporter->wait_for<GivenUp>(2));
    std::this_thread::sleep_for(300ms); // several resend pauses
    const auto events = run.reporter->events();
    const auto* checked = fact_in<ConnectionChecked>(events.at(0));
    ASSERT_NE(checked, nullptr);
    EXPECT_EQ(checked->outcome.server_error, 500);
    std::vector<RequestFailure> failures;
    for (const RunEvent& e : events)
        if (const auto* failed = fact_in<SendFailed>(e)) failures.push_back(failed->failure);
    const RequestFailure answered{.kind = RequestFailure::error_answer, .text = "upstream unavailable", .status = 500};
    EXPECT_EQ(failures, std::vector<RequestFailure>(2, answered));
    EXPECT_EQ(service.stats()["requests"], 3); // the check and one request each
}

// 429 and 503 with Retry-After: the next try waits as long as the service asked, not the first short pause.
TEST(DeliveryFaults, RetryAfterIsHonouredWithinTheLongestPause) {
    for (const char* status : {"429", "503"}) {
        SCOPED_TRACE(status);
        TempDir dir;
        dir.append(DAY1, "");
        LocalService service({"--refuse-submissions", "1", "--refuse-with", status, "--retry-after", "1"});
        WatcherTimings timings = fast_timings();
        timings.longest_resend_pause = 5000ms;
        WatcherRun run(service.url(), dir.path(), timings);
        ASSERT_TRUE(run.reporter->wait_for(FollowerNotice::following));
        dir.append(DAY1, gathering(1, "Erba"));
        ASSERT_TRUE(run.reporter->wait_for<SendFailed>());
        const auto refused = std::chrono::steady_clock::now();
        ASSERT_TRUE(run.reporter->wait_for<Delivered>());
        EXPECT_GE(std::chrono::steady_clock::now() - refused, 900ms);
        EXPECT_EQ(reagents_received(service), std::vector<std::string>{"Erba"});
    }
}

} // namespace
