#pragma once

#include "support/log_tag_name.h"
#include "worker/run_reporter.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace alembra {

// Keeps what a worker reports, for tests to wait on and look at.
class RecordingReporter : public RunReporter {
public:
    struct Entry {
        std::string kind; // "log", "status", "listening", "stop"
        std::string text;
        std::string detail; // the tag's name, or the status colour
        bool operator==(const Entry&) const = default;
    };

    void _log(std::string message, LogTag tag) override {
        add({"log", std::move(message), std::string(tag_name(tag))});
    }
    void _set_status(std::string text, std::string colour) override {
        add({"status", std::move(text), std::move(colour)});
    }
    void listening() override { add({"listening", "", ""}); }
    void request_stop() override { add({"stop", "", ""}); }
    void queued(std::size_t waiting) override { add({"queued", std::to_string(waiting), ""}); }

    std::vector<Entry> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }

    std::vector<std::string> logs() const {
        std::vector<std::string> texts;
        for (const Entry& e : entries())
            if (e.kind == "log") texts.push_back(e.text);
        return texts;
    }

    // Waits until count entries satisfy pred; false on time-out.
    template <class Pred>
    bool wait_for(Pred pred, std::size_t count = 1, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] {
            std::size_t seen = 0;
            for (const Entry& e : entries_)
                if (pred(e)) ++seen;
            return seen >= count;
        });
    }

    bool wait_for_log(const std::string& prefix, std::size_t count = 1,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return wait_for([&](const Entry& e) { return e.kind == "log" && e.text.rfind(prefix, 0) == 0; }, count,
                        timeout);
    }

private:
    void add(Entry entry) {
        {
            std::lock_guard lock(mutex_);
            entries_.push_back(std::move(entry));
        }
        changed_.notify_all();
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Entry> entries_;
};

} // namespace alembra
