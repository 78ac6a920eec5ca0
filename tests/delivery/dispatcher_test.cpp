#include "delivery/dispatcher.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <string>
#include <thread>
#include <variant>
#include <vector>

using namespace alembra;

namespace {

using namespace std::chrono_literals;

// The service as a script: each request takes the next answer, and once the script is over every gathering is
// stored. No network, no service process.
class ScriptedService : public Submitter {
public:
    std::deque<SubmitOutcome> answers;
    std::vector<std::string> sent; // the reagents of every request, in order

    SubmitOutcome submit(const ReagentEvent& event, std::chrono::milliseconds) override {
        sent.push_back(event.reagent);
        if (answers.empty()) return {SubmitOutcome::stored, "Bosco", {}};
        SubmitOutcome answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

SubmitOutcome never_arrived() {
    return {SubmitOutcome::failed, {}, {.kind = RequestFailure::transport, .text = "Connection refused"}, true};
}

ReagentEvent gathering(const std::string& reagent) {
    return {"2026-12-15T10:04:00", reagent, 1};
}

// One run's dispatcher on a store, with what it tells; the service is down or up as the script says.
class DispatcherRun : public ::testing::Test {
protected:
    static constexpr const char* TOKEN = "token-hash";

    // in_memory: the state kept in memory only, as tests and benchmarks keep it.
    explicit DispatcherRun(std::uint64_t largest_whole_state = StateLog::LARGEST_WHOLE_STATE, bool in_memory = false)
        : store_(in_memory ? std::filesystem::path() : dir_ / "state.json", std::nullopt, largest_whole_state) {}

    Dispatcher& dispatcher(DispatchTimings timings = {0ms, 0ms, 0ms}, const std::string& token = TOKEN) {
        dispatcher_.emplace(store_, service_, token, run_, timings,
                            [this](DeliveryFact fact) { told_.push_back(std::move(fact)); });
        return *dispatcher_;
    }

    // One read of the journal, holding these gatherings.
    bool read(const std::vector<std::string>& reagents) {
        for (const std::string& reagent : reagents)
            dispatcher_->hold_read(gathering(reagent));
        return dispatcher_->look_done(std::nullopt);
    }

    std::vector<std::string> delivered() const {
        std::vector<std::string> reagents;
        for (const DeliveryFact& fact : told_)
            if (const auto* d = std::get_if<Delivered>(&fact)) reagents.push_back(d->gathering.reagent);
        return reagents;
    }

    template <class Fact> std::vector<Fact> told() const {
        std::vector<Fact> facts;
        for (const DeliveryFact& fact : told_)
            if (const auto* f = std::get_if<Fact>(&fact)) facts.push_back(*f);
        return facts;
    }

    TempDir dir_;
    DeliveryStore store_;
    ScriptedService service_;
    RunFlag run_{true};
    std::optional<Dispatcher> dispatcher_;
    std::vector<DeliveryFact> told_;
};

using DispatcherTest = DispatcherRun;

// While the service is down, what is read waits behind what failed; once it is up, everything goes in journal
// order, the oldest first, and each one once.
TEST_F(DispatcherTest, AfterAnOutageEverythingGoesInJournalOrderOnce) {
    service_.answers = {never_arrived(), never_arrived(), never_arrived()};
    dispatcher().begin();
    EXPECT_TRUE(read({"a"}));
    EXPECT_TRUE(read({"b", "c"})); // not sent: "a" waits for its pause
    dispatcher_->use_idle_time({});
    dispatcher_->use_idle_time({}); // the outage goes on, one try each time
    EXPECT_EQ(service_.sent, (std::vector<std::string>{"a", "a", "a"}));
    EXPECT_EQ(store_.waiting_count(TOKEN), 3u);

    dispatcher_->use_idle_time({}); // back
    EXPECT_TRUE(read({"d"}));
    EXPECT_EQ(service_.sent, (std::vector<std::string>{"a", "a", "a", "a", "b", "c", "d"}));
    EXPECT_EQ(delivered(), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(store_.waiting_count(TOKEN), 0u);
    EXPECT_EQ(told<SendFailed>().size(), 3u);
    EXPECT_TRUE(told<GivenUp>().empty());
}

// What the last run left waiting goes first, before anything read in this run.
TEST_F(DispatcherTest, WhatTheLastRunLeftGoesBeforeWhatIsRead) {
    service_.answers = {never_arrived()};
    dispatcher().begin();
    read({"left", "behind"});
    dispatcher_.reset();

    dispatcher().begin();
    read({"new"});
    EXPECT_EQ(service_.sent, (std::vector<std::string>{"left", "left", "behind", "new"}));
    const std::vector<ResendQueue> queues = told<ResendQueue>();
    EXPECT_NE(std::find(queues.begin(), queues.end(), ResendQueue{2, true}), queues.end());
}

// A refused token (401): nothing is sent any more in this run, what was on its way waits under the token, and the
// next run with a token the service takes sends it.
TEST_F(DispatcherTest, ARefusedTokenStopsSendingAndItsGatheringsGoWithTheNextToken) {
    service_.answers = {{SubmitOutcome::rejected, {}, {}}};
    dispatcher().begin();
    read({"a", "b"});
    read({"c"});
    dispatcher_->use_idle_time({});
    EXPECT_EQ(service_.sent, std::vector<std::string>{"a"});
    EXPECT_EQ(told<TokenRejected>().size(), 1u);
    EXPECT_EQ(store_.waiting_count(TOKEN), 3u);
    EXPECT_TRUE(told<SendFailed>().empty());

    dispatcher({0ms, 0ms, 0ms}, "next-token-hash").begin();
    EXPECT_EQ(told<TakenFromRefused>(), std::vector<TakenFromRefused>{{3}});
    EXPECT_EQ(delivered(), (std::vector<std::string>{"a", "b", "c"}));
}

// 429 and 503 say the service took nothing: sent again, but not before the pause the service asked for (Retry-After),
// however short the dispatcher's own; and no later than its longest pause.
TEST_F(DispatcherTest, ARefusalForNowIsSentAgainAfterTheServiceAskedPause) {
    for (const long status : {429L, 503L}) {
        SCOPED_TRACE(status);
        service_.sent.clear();
        const RequestFailure answered{.kind = RequestFailure::error_answer, .status = status};
        service_.answers = {{SubmitOutcome::failed, {}, answered, true, std::chrono::hours(1)}};
        dispatcher({0ms, 0ms, 200ms}).begin();
        read({"a"});
        dispatcher_->use_idle_time({});
        EXPECT_EQ(service_.sent, std::vector<std::string>{"a"}) << "sent again before the pause";
        std::this_thread::sleep_for(250ms); // the longest pause, well under the hour asked for
        dispatcher_->use_idle_time({});
        EXPECT_EQ(service_.sent, (std::vector<std::string>{"a", "a"}));
        EXPECT_EQ(store_.waiting_count(TOKEN), 0u);
    }
}

// A failure after which the service may hold the gathering is told and never sent again: sending it twice could
// count it twice. An answer that says it was not stored is not sent again either.
TEST_F(DispatcherTest, WhatMayHaveArrivedIsNeverSentAgain) {
    struct Case {
        const char* what;
        SubmitOutcome answer;
        bool given_up;
    };
    const Case cases[] = {
        {"an error answer", {SubmitOutcome::failed, {}, {.kind = RequestFailure::error_answer, .status = 500}}, true},
        {"a gateway's error",
         {SubmitOutcome::failed, {}, {.kind = RequestFailure::error_answer, .text = "Bad Gateway", .status = 502}},
         true},
        {"a time-out after sending",
         {SubmitOutcome::failed, {}, {.kind = RequestFailure::transport, .text = "Operation timed out"}},
         true},
        {"an answer that is not JSON", {SubmitOutcome::failed, {}, {.kind = RequestFailure::not_json}}, true},
        {"not stored", {SubmitOutcome::not_stored, {}, {}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        service_.sent.clear();
        told_.clear();
        service_.answers = {c.answer};
        dispatcher().begin();
        read({"a", "b"});
        dispatcher_->use_idle_time({});
        EXPECT_EQ(service_.sent, (std::vector<std::string>{"a", "b"}));
        EXPECT_EQ(told<GivenUp>().size(), c.given_up ? 1u : 0u);
        EXPECT_EQ(told<SendFailed>().size(), c.given_up ? 1u : 0u);
        EXPECT_EQ(delivered(), std::vector<std::string>{"b"});
        EXPECT_EQ(store_.waiting_count(TOKEN), 0u);
    }
}

// A stop takes effect after the request under way: the rest waits for the next run.
TEST_F(DispatcherTest, AStopLeavesTheRestForTheNextRun) {
    struct StopAfterFirst : ScriptedService {
        RunFlag* run = nullptr;
        SubmitOutcome submit(const ReagentEvent& event, std::chrono::milliseconds timeout) override {
            run->store(false);
            return ScriptedService::submit(event, timeout);
        }
    };
    StopAfterFirst stopping;
    stopping.run = &run_;
    Dispatcher stopped(store_, stopping, TOKEN, run_, {0ms, 0ms, 0ms}, [](DeliveryFact) {});
    stopped.begin();
    stopped.hold_read(gathering("a"));
    stopped.hold_read(gathering("b"));
    stopped.look_done(std::nullopt);
    EXPECT_EQ(stopping.sent, std::vector<std::string>{"a"});
    EXPECT_EQ(store_.waiting_count(TOKEN), 1u);
}

// A small state, kept in its file or in memory only.
class FullStateTest : public DispatcherRun, public ::testing::WithParamInterface<bool> {
protected:
    FullStateTest() : DispatcherRun(8 * 1024, GetParam()) {}
};

// A state too large to take more refuses the read (the journal keeps those lines), tells it once, and takes reads
// again once sending has made room.
TEST_P(FullStateTest, AFullStateRefusesReadsUntilSendingMakesRoom) {
    for (int i = 0; i < 1000; ++i)
        service_.answers.push_back(never_arrived());
    dispatcher({0ms, 1h, 1h}).begin();
    std::size_t reads = 0;
    while (read({"w"}))
        ASSERT_LT(++reads, 1000u) << "never full";
    EXPECT_FALSE(read({"w"}));
    EXPECT_EQ(told<StateFull>().size(), 1u);

    service_.answers.clear(); // the service is back, and the pause over
    dispatcher({0ms, 0ms, 0ms}).begin();
    EXPECT_TRUE(read({"after"}));
    EXPECT_EQ(store_.waiting_count(TOKEN), 0u);
    EXPECT_EQ(delivered().size(), reads + 1);
    EXPECT_EQ(delivered().back(), "after");
}

INSTANTIATE_TEST_SUITE_P(KeptInAFileOrInMemory, FullStateTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& kept) {
                             return kept.param ? "InMemory" : "InAFile";
                         });

} // namespace
