/*
 * Runs each count on an OwnedThread and gives the result to a callback on that same thread.
 */
#include "app/queue_counter.h"

#include "platform/utf8_path.h"

#include <stop_token>
#include <system_error>

namespace alembra {

QueueCounter::~QueueCounter() {
    count_.request_stop();
}

bool QueueCounter::count(const std::string& folder, std::function<void(ByToken)> on_counted) {
    // The body holds copies and a shared pointer, never the counter itself, so a detached count
    // can still finish after the counter is gone.
    auto body = [sessions = sessions_, folder, on_counted = std::move(on_counted)](const std::stop_token& stop) {
        ByToken counts = sessions->count_queued(path_from_utf8(folder));
        if (stop.stop_requested()) return; // the counter is going away
        on_counted(std::move(counts));
    };
    try {
        count_ = OwnedThread("alembra-queue", std::move(body));
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

} // namespace alembra
