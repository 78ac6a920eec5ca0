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

std::size_t count_of(const std::vector<RunEvent>& events, RunEvent::Kind kind) {
    return static_cast<std::size_t>(
        std::count_if(events.begin(), events.end(), [kind](const RunEvent& e) { return e.kind == kind; }));
}

TEST(SystemProxyRun, TheChosenProxyIsToldOnceAndCarriesTheCheckAndTheGatherings) {
    LocalService service;
    ConnectProxy proxy;
    TempDir dir;
    dir.append(DAY1, "");
    std::string asked_for;
    const auto settings = [&](const std::string& url) {
        asked_for = url;
        return SystemProxy{.kind = SystemProxy::proxy, .address = "http://" + proxy.address()};
    };
    WatcherRun run(service.url(), dir.path(), fast_timings(), LocalService::TOKEN, std::make_shared<DeliveryStore>(),
                   settings);
    ASSERT_TRUE(run.reporter->wait_for(RunEvent{.kind = RunEvent::following, .subject = DAY1}));
    dir.append(DAY1, gathering(3, "Erba Lucente"));
    ASSERT_TRUE(run.reporter->wait_for(RunEvent::delivered, 1));

    const auto events = run.reporter->events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0], (RunEvent{.kind = RunEvent::system_proxy, .subject = "http://" + proxy.address()}));
    EXPECT_EQ(events[1], RunEvent{.kind = RunEvent::connected});
    EXPECT_EQ(count_of(events, RunEvent::system_proxy), 1u);
    EXPECT_EQ(asked_for, service.url() + "/api/agent/collect");
    EXPECT_EQ(reagents_received(service), std::vector<std::string>{"Erba Lucente"});
    const std::vector<std::string> tunnels = proxy.tunnels();
    ASSERT_FALSE(tunnels.empty());
    for (const std::string& tunnel : tunnels)
        EXPECT_EQ(tunnel, service_target(service));
}

// What the settings chose, what the run tells before its check, and whether the request went through the proxy.
TEST(SystemProxyRun, EachChoiceIsToldAndTaken) {
    struct Case {
        const char* name;
        SystemProxy chosen; // "PROXY" in address stands for the test proxy's
        std::vector<RunEvent> told;
        bool through_proxy;
    };
    const std::string script = "http://wpad.example/proxy.pac";
    const Case cases[] = {
        {"nothing named", {}, {}, false},
        {"bypassed", {.kind = SystemProxy::direct}, {{.kind = RunEvent::system_proxy}}, false},
        {"script says direct",
         {.kind = SystemProxy::direct, .source = SystemProxy::script, .script_url = script},
         {{.kind = RunEvent::system_proxy, .detail = script}},
         false},
        {"script names the proxy",
         {.kind = SystemProxy::proxy, .source = SystemProxy::script, .address = "PROXY", .script_url = script},
         {{.kind = RunEvent::system_proxy, .subject = "PROXY", .detail = script}},
         true},
        {"detected",
         {.kind = SystemProxy::proxy, .source = SystemProxy::detected, .address = "PROXY"},
         {{.kind = RunEvent::system_proxy_detected, .subject = "PROXY"}},
         true},
        {"script failed, fixed proxy taken",
         {.kind = SystemProxy::proxy, .address = "PROXY", .script_url = script, .error = "timeout"},
         {{.kind = RunEvent::proxy_script_failed, .subject = script, .error = "timeout"},
          {.kind = RunEvent::system_proxy, .subject = "PROXY"}},
         true},
        {"script failed, nothing else named",
         {.script_url = script, .error = "timeout"},
         {{.kind = RunEvent::proxy_script_failed, .subject = script, .error = "timeout"}},
         false},
    };
    LocalService service;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectProxy proxy;
        const std::string proxy_url = "http://" + proxy.address();
        SystemProxy chosen = c.chosen;
        if (chosen.address == "PROXY") chosen.address = proxy_url;
        std::vector<RunEvent> told = c.told;
        for (RunEvent& e : told)
            if (e.subject == "PROXY") e.subject = proxy_url;
        told.push_back({.kind = RunEvent::connected});

        TempDir dir;
        WatcherRun run(service.url(), dir.path(), fast_timings(), LocalService::TOKEN,
                       std::make_shared<DeliveryStore>(), [chosen](const std::string&) { return chosen; });
        ASSERT_TRUE(run.reporter->wait_for(RunEvent::connected));
        auto events = run.reporter->events();
        events.resize(told.size());
        EXPECT_EQ(events, told);
        EXPECT_EQ(proxy.tunnels().size(), c.through_proxy ? 1u : 0u);
    }
}

// A proxy named but not answering: the check fails, which shows that it was asked and not gone around.
TEST(SystemProxyRun, AProxyThatIsNotThereFailsTheCheck) {
    LocalService service;
    std::string dead_proxy;
    {
        ConnectProxy gone;
        dead_proxy = "http://" + gone.address();
    }
    TempDir dir;
    WatcherRun run(service.url(), dir.path(), fast_timings(), LocalService::TOKEN, std::make_shared<DeliveryStore>(),
                   [&](const std::string&) { return SystemProxy{.kind = SystemProxy::proxy, .address = dead_proxy}; });
    ASSERT_TRUE(run.reporter->wait_for(RunEvent::cannot_connect));
    EXPECT_EQ(service.stats()["connections"], 0);
}

} // namespace
