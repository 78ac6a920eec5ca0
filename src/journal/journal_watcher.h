#pragma once

#include "collect/collect_client.h"
#include "delivery/delivery_store.h"
#include "journal/journal_follower.h"
#include "journal/run_reporter.h"
#include "journal/today_filename.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// How long the worker waits at each step; tests shorten them.
struct WatcherTimings : FollowerTimings {
    std::chrono::milliseconds check_timeout = CollectClient::CHECK_TIMEOUT;
    std::chrono::milliseconds submit_timeout = CollectClient::SUBMIT_TIMEOUT;
    std::chrono::milliseconds first_resend_pause{1000};    // doubles while sending again keeps failing...
    std::chrono::milliseconds longest_resend_pause{60000}; // ...up to this
};

struct WatcherOptions {
    CollectEndpoint endpoint;
    WatcherTimings timings;
    std::function<std::string()> day_file_name = [] { return today_filename(); }; // the clock, for tests
    std::shared_ptr<DeliveryStore> store = std::make_shared<DeliveryStore>();     // shared by the program's runs
};

// The worker of one run: checks the token, then follows the day's journal and delivers every gathering once.
// A gathering that certainly did not reach the service waits in the store's outbox and is sent again, in journal
// order, before anything newer. Everything it has is its own except the run's flag, which it only reads, the
// reporter and the store.
class JournalWatcher : private FollowerSink {
public:
    JournalWatcher(std::string token, std::filesystem::path folder, std::shared_ptr<const std::atomic<bool>> active,
                   std::shared_ptr<RunReporter> reporter, WatcherOptions options);

    // The body of the worker thread; returns when the run is over. Never throws.
    void _run();

private:
    void run_checked();
    void _tail();
    void submit(const ReagentEvent& event);
    bool send(const WaitingEvent& waiting, bool first_attempt);
    void resend_when_due();
    void save_position_if_moved();
    std::optional<SavedPosition> position_to_save() const;
    void report_store_failure();

    bool line(std::string_view text) override;
    bool overlong() override;
    void report(std::string message, LogTag tag) override;
    void pause(std::chrono::milliseconds duration) override;
    bool active() const override { return active_->load(std::memory_order_acquire); }

    std::string token_;
    std::string token_hash_;
    std::filesystem::path folder_;
    std::string folder_text_; // UTF-8
    std::shared_ptr<const std::atomic<bool>> active_;
    std::shared_ptr<RunReporter> reporter_;
    WatcherOptions options_;
    std::optional<CollectClient> client_;
    std::optional<JournalFollower> follower_;

    std::optional<SavedPosition> last_saved_;
    std::chrono::steady_clock::time_point next_resend_{};
    std::chrono::milliseconds resend_pause_{0};
};
