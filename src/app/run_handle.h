#pragma once

#include "app/folder_sessions.h"
#include "app/owned_thread.h"
#include "platform/run_flag.h"

#include <atomic>
#include <memory>
#include <string>

namespace alembra {

// One run: its stop flag and its worker. Nobody waits for the worker: it is let go when the run is dropped and
// ends by itself at its next look at the flag (a request under way ends first).
struct RunHandle {
    std::shared_ptr<RunFlag> active = std::make_shared<RunFlag>(true);
    OwnedThread worker;
    std::shared_ptr<FolderSession> session; // no other agent on this machine follows the run's folder meanwhile
    std::string folder;                     // as typed, trimmed: what the run's counts of waiting gatherings are for
    std::string token_hash;

    RunHandle() = default;
    RunHandle(const RunHandle&) = delete;
    RunHandle& operator=(const RunHandle&) = delete;
    ~RunHandle() {
        active->store(false, std::memory_order_release); // the worker's stop: it reads this flag, not the token
    }
};

} // namespace alembra
