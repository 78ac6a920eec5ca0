// One agent run without a window, as its own process, so that tests can kill it the hard way:
//   watcher_process URL CA TOKEN FOLDER STATE_FILE LOG_FILE
// Follows today's file in FOLDER under TOKEN with the delivery state in STATE_FILE, and appends every activity
// event to LOG_FILE. Ends when standard input closes.
#include "collect/curl_handle.h"
#include "support/watcher_run.h"
#include "worker/journal_watcher.h"

#include <cstdio>
#include <fstream>
#include <iostream>

using namespace alembra;

namespace {

class FileReporter : public RunReporter {
public:
    explicit FileReporter(const std::string& path) : out_(path, std::ios::app) {}
    void report(RunEvent event) override {
        std::lock_guard lock(mutex_);
        // "following {file}" and "outcome_unknown {reagent}", flushed: the process may be killed any time
        if (const auto* notice = std::get_if<FollowerNotice>(&event);
            notice && notice->kind == FollowerNotice::following)
            out_ << "following " << notice->file_name << std::endl;
        else if (const auto* delivery = std::get_if<DeliveryFact>(&event))
            if (const auto* unknown = std::get_if<OutcomeUnknown>(delivery))
                out_ << "outcome_unknown " << unknown->gathering.reagent << std::endl;
    }
    void request_stop() override {}

private:
    std::mutex mutex_;
    std::ofstream out_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::cerr << "usage: watcher_process URL CA TOKEN FOLDER STATE_FILE LOG_FILE\n";
        return 2;
    }
    CurlGlobal curl;
    auto active = std::make_shared<RunFlag>(true);
    WatcherOptions options{{argv[1], argv[2]}, fast_timings()};
    options.store = std::make_shared<DeliveryStore>(argv[5]);
    JournalWatcher watcher(argv[3], argv[4], active, std::make_shared<FileReporter>(argv[6]), std::move(options));
    std::thread worker([&] { watcher._run(); });
    char ignored[64];
    while (std::fread(ignored, 1, sizeof ignored, stdin) > 0) {
    }
    active->store(false);
    worker.join();
}
