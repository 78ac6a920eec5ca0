#include "app/owned_thread.h"

#include "platform/thread_name.h"

#include <utility>

namespace alembra {

void OwnedThread::begin(const std::string& name) {
    name_this_thread(name);
}

OwnedThread& OwnedThread::operator=(OwnedThread&& other) noexcept {
    if (this != &other) {
        let_go();
        stop_ = std::move(other.stop_);
        running_ = std::move(other.running_);
        thread_ = std::move(other.thread_);
    }
    return *this;
}

OwnedThread::~OwnedThread() {
    let_go();
}

bool OwnedThread::running() const {
    return running_ && running_->load(std::memory_order_acquire);
}

void OwnedThread::request_stop() {
    stop_.request_stop();
}

// A thread that is over only has its return left: joined. One still running is asked to stop and let go.
void OwnedThread::let_go() noexcept {
    stop_.request_stop();
    if (!thread_.joinable()) return;
    if (running())
        thread_.detach();
    else
        thread_.join();
}

} // namespace alembra
