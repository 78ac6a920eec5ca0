#include "delivery/delivery_store.h"
#include "delivery/sha256.h"
#include "platform/durable_files.h"
#include "support/temp_dir.h"
#include "support/watcher_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using namespace alembra;

namespace {

using namespace std::chrono_literals;

std::vector<std::string> numbered(const std::string& prefix, int count) {
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i)
        names.push_back(prefix + std::to_string(i));
    return names;
}

void write_gatherings(const TempDir& dir, const std::vector<std::string>& names) {
    for (const auto& name : names)
        dir.append(DAY1, gathering(1, name));
}

std::string port_of(const LocalService& service) {
    return service.url().substr(service.url().rfind(':') + 1);
}

// The service goes away (connection refused) or answers 503 for a while: what was gathered meanwhile waits and
// arrives afterwards, in order, each once, before anything newer.
TEST(ExactlyOnce, GatheringsThatCertainlyDidNotArriveAreSentAgainInOrder) {
    TempDir dir;
    dir.append(DAY1, "");
    {
        SCOPED_TRACE("connection refused");
        TempDir service_dir;
        const std::string events = (service_dir / "events.jsonl").string();
        std::optional<LocalService> service(std::in_place, std::vector<std::string>{}, events);
        const std::string port = port_of(*service);
        WatcherRun run(service->url(), dir.path());
        ASSERT_TRUE(run.reporter->wait_for(FollowerNotice::following));
        service.reset(); // down
        write_gatherings(dir, numbered("giù ", 3));
        ASSERT_TRUE(run.reporter->wait_for(DeliveryFact{ResendQueue{3, true}}));
        EXPECT_TRUE(run.reporter->wait_for<SendFailed>(2)); // the first try and at least one more
        service.emplace(std::vector<std::string>{"--port", port}, events);
        write_gatherings(dir, {"dopo"});
        ASSERT_TRUE(run.reporter->wait_for<Delivered>(4));
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(reagents_received(*service), (std::vector<std::string>{"giù 1", "giù 2", "giù 3", "dopo"}));
        // Nothing waits any more; "dopo" may be read before or after the queue drained, so its line may come last.
        const auto told = run.reporter->events();
        const auto last_count =
            std::find_if(told.rbegin(), told.rend(), [](const auto& e) { return is<ResendQueue>(e); });
        ASSERT_NE(last_count, told.rend());
        EXPECT_EQ(fact_in<ResendQueue>(*last_count)->length, 0u);
    }
    {
        SCOPED_TRACE("503 for a while");
        LocalService service({"--refuse-submissions", "4"});
        WatcherRun run(service.url(), dir.path());
        ASSERT_TRUE(run.reporter->wait_for(FollowerNotice::following));
        write_gatherings(dir, numbered("rifiutato ", 3));
        ASSERT_TRUE(run.reporter->wait_for<Delivered>(3));
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(reagents_received(service), numbered("rifiutato ", 3));
        EXPECT_TRUE(
            run.reporter->wait_for(DeliveryFact{SendFailed{{.kind = RequestFailure::error_answer, .status = 503}}}));
    }
}

// When the service may have stored the gathering, sending it again could count it twice: it is reported and
// dropped, as before. libcurl's own silent re-send on a reused connection is one such case.
TEST(ExactlyOnce, GatheringsThatMayHaveArrivedAreNeverSentAgain) {
    struct Case {
        const char* name;
        std::vector<std::string> switches;
        int failures; // of 4 gatherings
    } cases[] = {
        {"answer comes after the time-out", {"--submit-delay-ms", "800"}, 4},
        {"connection closed after the request was read", {"--drop-every", "2"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalService service(c.switches);
        TempDir dir;
        dir.append(DAY1, "");
        WatcherTimings timings = fast_timings();
        timings.submit_timeout = 300ms;
        WatcherRun run(service.url(), dir.path(), timings);
        ASSERT_TRUE(run.reporter->wait_for(FollowerNotice::following));
        write_gatherings(dir, numbered("forse ", 4));
        ASSERT_TRUE(run.reporter->wait_for<SendFailed>(c.failures));
        ASSERT_TRUE(run.reporter->wait_for<Delivered>(4 - c.failures));
        std::this_thread::sleep_for(1s);
        EXPECT_EQ(reagents_received(service), numbered("forse ", 4));
        EXPECT_FALSE(run.reporter->wait_until(
            [](const RunEvent& e) {
                const auto* queue = fact_in<ResendQueue>(e);
                return queue && queue->grew;
            },
            1, 10ms));
    }
}

// The outbox and the read position live in the state file: closing with gatherings waiting, or lines written
// while the agent was closed, are delivered at the next start, once.
TEST(ExactlyOnce, WhatWaitsAndWhatWasWrittenWhileClosedArriveAtTheNextStart) {
    TempDir dir, state_dir;
    const auto state_file = state_dir / "agent_state.json";
    dir.append(DAY1, gathering(1, "prima di tutto"));
    const std::string events = (state_dir / "events.jsonl").string();
    std::optional<LocalService> service(std::in_place, std::vector<std::string>{}, events);
    const std::string port = port_of(*service);
    {
        WatcherRun run(service->url(), dir.path(), fast_timings(), LocalService::TOKEN,
                       std::make_shared<DeliveryStore>(state_file));
        ASSERT_TRUE(run.reporter->wait_for(FollowerNotice::following));
        write_gatherings(dir, {"consegnato"});
        ASSERT_TRUE(run.reporter->wait_for<Delivered>());
        service.reset();
        write_gatherings(dir, {"in coda 1", "in coda 2"});
        ASSERT_TRUE(run.reporter->wait_for(DeliveryFact{ResendQueue{2, true}}));
    } // closed with two waiting
    write_gatherings(dir, {"scritto a programma chiuso"});

    service.emplace(std::vector<std::string>{"--port", port}, events);
    WatcherRun run(service->url(), dir.path(), fast_timings(), LocalService::TOKEN,
                   std::make_shared<DeliveryStore>(state_file));
    ASSERT_TRUE(run.reporter->wait_for<Delivered>(3));
    EXPECT_TRUE(run.reporter->wait_for(FollowerNotice{FollowerNotice::resumed, DAY1}));
    write_gatherings(dir, {"nuovo"});
    ASSERT_TRUE(run.reporter->wait_for<Delivered>(4));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(reagents_received(*service), (std::vector<std::string>{"consegnato", "in coda 1", "in coda 2",
                                                                     "scritto a programma chiuso", "nuovo"}));
}

// What waits under another token that was never refused is kept for it, and the window says how many.
TEST(ExactlyOnce, AnotherTokensGatheringsAreNeitherSentNorLost) {
    TempDir dir, state_dir;
    const auto state_file = state_dir / "agent_state.json";
    dir.append(DAY1, gathering(1, "già nel file"));
    const std::string other = sha256_hex("another-players-token");
    DeliveryState state;
    state.gatherings[1] = Gathering{{other, ReagentEvent{"2026-12-15T09:00:00", "altrui", 2}}, false};
    state.next_number = 2;
    const FileOutcome written = replace_file_contents(state_file, state_records(state));
    ASSERT_TRUE(written) << written.error;

    LocalService service;
    {
        WatcherRun run(service.url(), dir.path(), fast_timings(), LocalService::TOKEN,
                       std::make_shared<DeliveryStore>(state_file));
        ASSERT_TRUE(run.reporter->wait_for(FollowerNotice::following));
        EXPECT_TRUE(run.reporter->wait_for(DeliveryFact{WaitingForOthers{1}}));
        write_gatherings(dir, {"mio"});
        ASSERT_TRUE(run.reporter->wait_for<Delivered>());
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_EQ(reagents_received(service), (std::vector<std::string>{"mio"}));
    const std::optional<DeliveryState> after = read_delivery_state(state_file);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->gatherings, state.gatherings);
    ASSERT_EQ(after->positions.size(), 1u);
    EXPECT_EQ(after->positions.begin()->second.token_hash, sha256_hex(LocalService::TOKEN));
}

} // namespace
