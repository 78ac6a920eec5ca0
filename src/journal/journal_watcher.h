#pragma once

#include "collect/collect_client.h"
#include "journal/line_splitter.h"
#include "journal/platform.h"
#include "journal/read_position.h"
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
struct WatcherTimings {
    std::chrono::milliseconds idle_poll{300};           // at the end of the file
    std::chrono::milliseconds missing_step{500};        // while the day's file is missing...
    int missing_steps = 20;                             // ...this many steps between waiting lines
    std::chrono::milliseconds read_failure_pause{3000}; // after a failed open or read
    std::chrono::milliseconds check_timeout = CollectClient::CHECK_TIMEOUT;
    std::chrono::milliseconds submit_timeout = CollectClient::SUBMIT_TIMEOUT;
};

struct WatcherOptions {
    CollectEndpoint endpoint;
    WatcherTimings timings;
    std::function<std::string()> day_file_name = [] { return today_filename(); }; // the clock, for tests
};

// The worker of one run: checks the token, then follows the day's journal and submits every gathering.
// Everything it has is its own except the run's flag, which it only reads, and the reporter.
class JournalWatcher : private LineSink {
public:
    JournalWatcher(std::string token, std::filesystem::path folder, std::shared_ptr<const std::atomic<bool>> active,
                   std::shared_ptr<RunReporter> reporter, WatcherOptions options);

    // The body of the worker thread; returns when the run is over. Never throws.
    void _run();

private:
    void run_checked();
    void _tail();
    bool follow(const std::string& today, const std::filesystem::path& path);
    bool open_at_read_position(ReadOnlyFile& file, const std::string& today, const std::filesystem::path& path,
                               std::string& error);
    void read_next_file_from_start();
    void pause_after_read_failure(const std::string& error);
    void submit(const ReagentEvent& event);
    bool active() const { return active_->load(std::memory_order_acquire); }

    bool line(std::string_view text) override;
    bool overlong() override;

    std::string token_;
    std::filesystem::path folder_;
    std::shared_ptr<const std::atomic<bool>> active_;
    std::shared_ptr<RunReporter> reporter_;
    WatcherOptions options_;
    std::optional<CollectClient> client_;
    LineSplitter splitter_;
    std::unique_ptr<char[]> buffer_;

    std::optional<ReadPosition> position_; // kept across a read failure, forgotten when the file changes
    bool skip_existing_ = true;            // only the file found at the run's first look is read from its end
};
