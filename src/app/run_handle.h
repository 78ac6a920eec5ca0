#pragma once

#include "app/folder_sessions.h"
#include "platform/run_flag.h"

#include <QString>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace alembra {

// One run: its stop flag and its worker. Nobody waits for the worker: it is let go when the run is dropped and
// ends by itself at its next look at the flag.
struct RunHandle {
    std::shared_ptr<RunFlag> active = std::make_shared<RunFlag>(true);
    std::thread thread;
    std::shared_ptr<FolderSession> session; // no other agent on this machine follows the run's folder meanwhile
    QString folder;                         // as typed, trimmed: what the run's counts of waiting gatherings are for
    std::string token_hash;

    RunHandle() = default;
    RunHandle(const RunHandle&) = delete;
    RunHandle& operator=(const RunHandle&) = delete;
    ~RunHandle() {
        active->store(false, std::memory_order_release);
        if (thread.joinable()) thread.detach();
    }
};

} // namespace alembra
