#pragma once

// One program at a time per journal folder.

#include "platform/file_handle.h"

#include <filesystem>
#include <string>

namespace alembra {

// Held for as long as the object lives, and by the system only as long as this process lives: a process that
// dies leaves nothing behind that could keep the folder locked. Keyed by the folder's identity, so every path
// to one folder takes the same lock, from this process or any other of the same user; another user's programs
// can neither take it nor keep this user from taking it.
class FolderLock {
public:
    enum Outcome { acquired, held_elsewhere, failed };
    struct Attempt {
        Outcome outcome = failed;
        std::string error; // with failed: the system's description
    };

    FolderLock() = default;
    FolderLock(FolderLock&&) noexcept = default;
    FolderLock& operator=(FolderLock&&) noexcept = default;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Takes the lock of folder (an existing directory) into *this. lock_home (POSIX; for tests) is where the
    // user's own folder of lock files is made instead of the system's place for it.
    Attempt acquire(const std::filesystem::path& folder, const std::filesystem::path& lock_home = {});
    void release() { file_.reset(); }
    bool held() const { return file_.valid(); }

private:
    ScopedFileHandle file_;
};

} // namespace alembra
