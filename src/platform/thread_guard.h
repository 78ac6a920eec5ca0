#pragma once

#include <cassert>
#include <thread>

namespace alembra {

// The thread an object belongs to, remembered when the guard is made. Debug builds check every call that must run
// on it: the window's handlers on the UI thread, a run's follower callbacks on the run's own thread.
class ThreadGuard {
public:
    void check() const { assert(owner_ == std::this_thread::get_id() && "called off the thread that owns it"); }

private:
    std::thread::id owner_ = std::this_thread::get_id();
};

} // namespace alembra
