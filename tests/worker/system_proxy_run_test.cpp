// The proxy the system's settings choose: told once per run, before the check, and taken by the run's requests.
#include "support/connect_proxy.h"
#include "support/recording_reporter.h"
#include "support/temp_dir.h"
#include "support/watcher_run.h"
#include "tools/local_service.h"

#include <gtest/gtest.h>

using namespace alembra;

namespace {

std::string service_target(const LocalService& service) {
    return service.url().substr(std::string("https://").size());
}

template <class Fact> std::size_t count_of(const std::vector<RunEvent>& events) {
    return static_cast<std::size_t>(std::count_if(events.begin(), events.end(), is<Fact>));
}

// Any event may be passed: one of another type gives a null pointer and so false. That lets it
// serve as the condition of wait_until as well as a direct check.
bool check_accepted(const RunEvent& event) {
    const auto* checked = std::get_if<ConnectionChecked>(&event);
    return checked && checked->outcome.kind == CheckOutcome::accepted;
}

bool check_failed(const RunEvent& event) {
    const auto* checked = std::get_if<ConnectionChecked>(&event);
    return checked && checked->outcome.kind == CheckOutcome::failed;
}

// Builds the whole expected event, since the tests compare with ==. An address or script left out
// here must therefore be empty in the reported event too.
RunEvent chose(SystemProxy::Kind kind, SystemProxy::Source source, std::string address = {}, std::string script = {}) {
    return ProxyChosen{
        {.kind = kind, .source = source, .address = std::move(address), .script_url = std::move(script)}};
}

TEST(SystemProxyRun, TheChosenProxyIsToldOnceAndCarriesTheCheckAndTheGatherings) {
    LocalService service;
    ConnectProxy proxy;
    TempDir dir;
    dir.append(DAY1, "");
    // The settings function writes here and reads the proxy by reference, so both are declared
    // before the run and outlive it.
    std::string asked_for;
    const auto settings = [&](const std::string& url) {
        asked_for = url;
        // No source is given, and the event expected below has SystemProxy::fixed, so that is the
        // default.
        return SystemProxy{.kind = SystemProxy::proxy, .address = "http://" + proxy.address()};
    };
    WatcherRun run(service.url(), dir.path(), fast_timings(), LocalService::TOKEN, std::make_shared<DeliveryStore>(),
                   settings);
    ASSERT_TRUE(run.reporter->wait_for(FollowerNotice{FollowerNotice::following, DAY1}));
    dir.append(DAY1, gathering(3, "Erba Lucente"));
    ASSERT_TRUE(run.reporter->wait_for<Delivered>(1));

    const auto events = run.reporter->events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0], chose(SystemProxy::proxy, SystemProxy::fixed, "http://" + proxy.address()));
    EXPECT_TRUE(check_accepted(events[1]));
    // The check and the submission are separate requests, yet the choice may be told only once.
    EXPECT_EQ(count_of<ProxyChosen>(events), 1u);
    // The settings are asked about the full endpoint address and not just the host.
    EXPECT_EQ(asked_for, service.url() + "/api/agent/collect");
    EXPECT_EQ(reagents_received(service), std::vector<std::string>{"Erba Lucente"});
    const std::vector<std::string> tunnels = proxy.tunnels();
    // Without this the loop below would pass with no tunnel at all. The number of tunnels is left
    // open; what counts is that each one leads to the service.
    ASSERT_FALSE(tunnels.empty());
    for (const std::string& tunnel : tunnels)
        EXPECT_EQ(tunnel, service_target(service));
}

// What the settings chose, what the run tells before its check, and whether the request went through the proxy.
TEST(SystemProxyRun, EachChoiceIsToldAndTaken) {
    struct Case {
        const char* name;
        SystemProxy chosen; // "PROXY" in address stands for the test proxy's
        // In the order of telling, and complete: the accepted check must be the very next event.
        std::vector<RunEvent> told;
        bool through_proxy;
    };
    const std::string script = "http://wpad.example/proxy.pac";
    const Case cases[] = {
        {"nothing named", {}, {}, false},
        {"bypassed", {.kind = SystemProxy::direct}, {chose(SystemProxy::direct, SystemProxy::fixed)}, false},
        {"script says direct",
         {.kind = SystemProxy::direct, .source = SystemProxy::script, .script_url = script},
         {chose(SystemProxy::direct, SystemProxy::script, "", script)},
         false},
        {"script names the proxy",
         {.kind = SystemProxy::proxy, .source = SystemProxy::script, .address = "PROXY", .script_url = script},
         {chose(SystemProxy::proxy, SystemProxy::script, "PROXY", script)},
         true},
        {"detected",
         {.kind = SystemProxy::proxy, .source = SystemProxy::detected, .address = "PROXY"},
         {chose(SystemProxy::proxy, SystemProxy::detected, "PROXY")},
         true},
        {"script failed, fixed proxy taken",
         {.kind = SystemProxy::proxy, .address = "PROXY", .script_url = script, .error = "timeout"},
         {ProxyScriptFailed{script, "timeout"},
          ProxyChosen{{.kind = SystemProxy::proxy, .address = "PROXY", .script_url = script, .error = "timeout"}}},
         true},
        {"script failed, nothing else named",
         {.script_url = script, .error = "timeout"},
         {ProxyScriptFailed{script, "timeout"}},
         false},
    };
    // The service is shared by all cases, but each case gets its own proxy, so the tunnel count
    // starts from zero every time.
    LocalService service;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectProxy proxy;
        const std::string proxy_url = "http://" + proxy.address();
        SystemProxy chosen = c.chosen;
        // The proxy's port is known only once it runs, so the placeholder is replaced in copies,
        // here in the choice and below in the expected events.
        if (chosen.address == "PROXY") chosen.address = proxy_url;
        std::vector<RunEvent> told = c.told;
        for (RunEvent& e : told)
            if (auto* told_proxy = std::get_if<ProxyChosen>(&e); told_proxy && told_proxy->proxy.address == "PROXY")
                told_proxy->proxy.address = proxy_url;

        TempDir dir;
        WatcherRun run(service.url(), dir.path(), fast_timings(), LocalService::TOKEN,
                       std::make_shared<DeliveryStore>(), [chosen](const std::string&) { return chosen; });
        ASSERT_TRUE(run.reporter->wait_until(check_accepted));
        auto events = run.reporter->events();
        // The check's position follows from what is told before it. With a failed script and a
        // fixed proxy two events are told, so the check must be events[2], and cutting the list to
        // two leaves exactly those to compare.
        ASSERT_GT(events.size(), told.size());
        EXPECT_TRUE(check_accepted(events[told.size()]));
        events.resize(told.size());
        EXPECT_EQ(events, told);
        // The folder holds no journal, so the check is the only request: one tunnel if it took the
        // proxy, none if it went directly.
        EXPECT_EQ(proxy.tunnels().size(), c.through_proxy ? 1u : 0u);
    }
}

// A proxy named but not answering: the check fails, which shows that it was asked and not gone around.
TEST(SystemProxyRun, AProxyThatIsNotThereFailsTheCheck) {
    LocalService service;
    // Taken from a proxy that really listened and is destroyed at the end of the block, which
    // leaves an address where nothing answers.
    std::string dead_proxy;
    {
        ConnectProxy gone;
        dead_proxy = "http://" + gone.address();
    }
    TempDir dir;
    WatcherRun run(service.url(), dir.path(), fast_timings(), LocalService::TOKEN, std::make_shared<DeliveryStore>(),
                   [&](const std::string&) { return SystemProxy{.kind = SystemProxy::proxy, .address = dead_proxy}; });
    ASSERT_TRUE(run.reporter->wait_until(check_failed));
    // Zero means that the run did not fall back to a direct connection. Asking for the statistics
    // does not disturb the number, because only collect requests are counted.
    EXPECT_EQ(service.stats()["connections"], 0);
}

} // namespace
