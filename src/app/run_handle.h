#pragma once

#include "journal/platform.h"

#include <atomic>
#include <memory>
#include <thread>

// One run: its stop flag and its worker. Nobody waits for the worker: it is let go when the run is dropped and
// ends by itself at its next look at the flag.
struct RunHandle {
    std::shared_ptr<std::atomic<bool>> active = std::make_shared<std::atomic<bool>>(true);
    std::thread thread;
    FolderLock lock; // no other agent on this machine follows the run's folder meanwhile

    RunHandle() = default;
    RunHandle(const RunHandle&) = delete;
    RunHandle& operator=(const RunHandle&) = delete;
    ~RunHandle() {
        active->store(false, std::memory_order_release);
        if (thread.joinable()) thread.detach();
    }
};
