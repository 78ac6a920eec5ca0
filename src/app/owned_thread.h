#pragma once

#include <atomic>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>

namespace alembra {

// A helper thread with an owner: the thread carries a name a debugger shows, and its owner knows whether it still
// runs and can ask it to stop (the body sees the request through its stop_token). The owner never waits for it:
// a thread still running when its owner lets it go (a folder on a network share that hangs) is detached and ends
// by itself, so that neither the window nor the program's end waits on the disk. Its body therefore holds what it
// uses (shared pointers), never its owner.
class OwnedThread {
public:
    OwnedThread() = default;
    // body(std::stop_token) runs on the new thread, named name. Throws std::system_error when no thread can be
    // started.
    template <class Body>
    OwnedThread(std::string name, Body body) : running_(std::make_shared<std::atomic<bool>>(true)) {
        std::stop_source stop;
        thread_ = std::thread([name = std::move(name), body = std::make_unique<Body>(std::move(body)),
                               token = stop.get_token(), running = running_]() mutable {
            begin(name);
            (*body)(std::move(token));
            body.reset(); // what it held goes before its owner can see it ended
            running->store(false, std::memory_order_release);
        });
        stop_ = std::move(stop);
    }
    OwnedThread(OwnedThread&&) noexcept = default;
    OwnedThread& operator=(OwnedThread&& other) noexcept; // lets the one held go first
    OwnedThread(const OwnedThread&) = delete;
    OwnedThread& operator=(const OwnedThread&) = delete;
    ~OwnedThread();

    bool running() const;
    void request_stop();

private:
    static void begin(const std::string& name);
    void let_go() noexcept;

    std::stop_source stop_{std::nostopstate};
    std::shared_ptr<std::atomic<bool>> running_;
    std::thread thread_;
};

} // namespace alembra
