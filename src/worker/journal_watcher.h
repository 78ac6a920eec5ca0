#pragma once

#include "collect/collect_endpoint.h"
#include "journal/journal_follower.h"
#include "journal/today_filename.h"
#include "platform/run_flag.h"
#include "platform/system_proxy.h"
#include "worker/run_reporter.h"
#include "worker/watcher_timings.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace alembra {

class CollectClient;
class DeliveryStore;

struct WatcherOptions {
    CollectEndpoint endpoint;
    WatcherTimings timings;
    std::function<std::string()> day_file_name = [] { return today_filename(); }; // the clock, for tests
    std::shared_ptr<DeliveryStore> store{}; // shared by the program's runs; none: kept in memory for this run
    std::function<SystemProxy(const std::string& url)> system_proxy = system_proxy_for; // the system, for tests
};

// The worker of one run: checks the token, then follows the day's journal and hands every gathering to the
// delivery policy. Everything it has is its own except the run's flag, which it only reads, the reporter and the
// store.
class JournalWatcher {
public:
    JournalWatcher(std::string token, std::filesystem::path folder, SharedRunFlag active,
                   std::shared_ptr<RunReporter> reporter, WatcherOptions options);

    // The body of the worker thread; returns when the run is over. Never throws.
    void _run();

private:
    void run_checked();
    void use_system_proxy(CollectClient& client);
    void _tail(CollectClient& client);

    std::string token_; // until the run's client takes it
    std::string token_hash_;
    std::filesystem::path folder_;
    SharedRunFlag active_;
    std::shared_ptr<RunReporter> reporter_;
    WatcherOptions options_;
};

} // namespace alembra
