/*
 * Runs a real JournalWatcher on its own thread against a local service, with short pauses so that
 * tests end quickly. A test builds a WatcherRun, appends gathering() lines to the day's file,
 * waits on the reporter and compares reagents_received with what it wrote. The test and the
 * watcher share the run flag, the reporter and the clock through shared pointers.
 */
#pragma once

#include "delivery/delivery_store.h"
#include "support/recording_reporter.h"
#include "tools/local_service.h"
#include "worker/journal_watcher.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace alembra {

inline constexpr const char* DAY1 = "2026_12_15_journal.txt";
inline constexpr const char* DAY2 = "2026_12_16_journal.txt";

// The reagents the service stored, in the order it stored them.
inline std::vector<std::string> reagents_received(const LocalService& service) {
    std::vector<std::string> names;
    for (const auto& event : service.received())
        names.push_back(event["reagent"]);
    return names;
}

// A journal line with its newline, so calls can be joined into several lines: gathering(2,
// "Radice") ends in "Hai raccolto : 2 Radice".
inline std::string gathering(int quantity, const std::string& reagent) {
    return "[12/15/2026 10:04]  Sistema: Hai raccolto : " + std::to_string(quantity) + " " + reagent + "\n";
}

// The clock the watcher reads the day's file name from; tests move it across midnight.
class DayClock {
public:
    // Locked because the test sets the name while the watcher's thread may be reading it.
    void set(std::string name) {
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

inline WatcherTimings fast_timings() {
    using namespace std::chrono_literals;
    WatcherTimings t;
    t.idle_poll = 20ms;
    t.missing_step = 20ms;
    t.missing_steps = 5;
    t.read_failure_pause = 200ms;
    t.folder_poll = 100ms;
    t.path_look = 100ms;
    t.first_resend_pause = 50ms;
    t.longest_resend_pause = 400ms;
    return t;
}

// One run of the watcher on its own thread, stopped and joined at the end of the test.
class WatcherRun {
public:
    WatcherRun(const std::string& url, const std::filesystem::path& folder, WatcherTimings timings = fast_timings(),
               std::string token = LocalService::TOKEN,
               std::shared_ptr<DeliveryStore> store = std::make_shared<DeliveryStore>(),
               std::function<SystemProxy(const std::string&)> system_proxy = system_proxy_for, std::string day = DAY1) {
        // The day is set before the thread starts, so the watcher's first look already sees it.
        clock->set(std::move(day));
        WatcherOptions options{{url, test_ca_pem()},
                               timings,
                               [clock = clock] { return clock->get(); },
                               std::move(store),
                               std::move(system_proxy)};
        auto watcher = std::make_unique<JournalWatcher>(std::move(token), folder, active, reporter, std::move(options));
        // The thread's callable owns the watcher, so the watcher lives as long as its run needs
        // it.
        thread_ = std::thread([watcher = std::move(watcher)] { watcher->_run(); });
    }
    WatcherRun(const WatcherRun&) = delete;
    WatcherRun& operator=(const WatcherRun&) = delete;
    // A std::thread destroyed while joinable ends the program, hence the join; the check covers a
    // test that has already called join().
    ~WatcherRun() {
        stop();
        if (thread_.joinable()) thread_.join();
    }
    void stop() { active->store(false); }
    // Does not clear the flag: without stop() it returns only when the run ends by itself, as
    // after a failed connection check.
    void join() { thread_.join(); }

    std::shared_ptr<RunFlag> active = std::make_shared<RunFlag>(true);
    std::shared_ptr<RecordingReporter> reporter = std::make_shared<RecordingReporter>();
    std::shared_ptr<DayClock> clock = std::make_shared<DayClock>();

private:
    std::thread thread_;
};

} // namespace alembra
