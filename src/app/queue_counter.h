#pragma once

#include "app/folder_sessions.h"
#include "app/owned_thread.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace alembra {

// Counts what waits in a folder's state off its owner's thread: the state may be large, or on a disk that hangs.
// One count at a time; the owner says which folder comes next.
class QueueCounter {
public:
    using ByToken = std::map<std::string, std::size_t>;

    explicit QueueCounter(std::shared_ptr<const FolderSessions> sessions) : sessions_(std::move(sessions)) {}
    ~QueueCounter(); // a count under way is asked to stop and let go, never waited for
    QueueCounter(const QueueCounter&) = delete;
    QueueCounter& operator=(const QueueCounter&) = delete;

    // on_counted runs on the count's thread with folder's counts, unless the counter went away meanwhile. False
    // when no thread could be started.
    bool count(const std::string& folder, std::function<void(ByToken)> on_counted);

private:
    std::shared_ptr<const FolderSessions> sessions_;
    OwnedThread count_;
};

} // namespace alembra
