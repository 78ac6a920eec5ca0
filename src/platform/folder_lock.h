#pragma once

// One program at a time per journal folder.

#include "platform/file_handle.h"
#include "platform/file_outcome.h"

#include <filesystem>

namespace alembra {

// Held for as long as the object lives, and by the system only as long as this process lives: a process that
// dies leaves nothing behind that could keep the folder locked. The lock is a file that lies with what it guards,
// beside the folder's delivery state in the user's data folder, so every program of the user that would write that
// state takes the same lock, whatever session it was started from; another user's programs can neither take it
// nor keep this user from taking it.
class FolderLock {
public:
    enum Outcome { acquired, held_elsewhere, failed };
    struct Attempt {
        Outcome outcome = failed;
        FileOutcome failure{}; // with failed: why
    };

    FolderLock() = default;
    FolderLock(FolderLock&&) noexcept = default;
    FolderLock& operator=(FolderLock&&) noexcept = default;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Takes the lock kept in lock_file into *this, making the file (the user's alone) when it is missing. Its
    // folder must exist, and be one the caller has found to be the user's own. A link in the file's place, or a
    // file of another user's, is refused.
    Attempt acquire(const std::filesystem::path& lock_file);
    void release() { file_.reset(); }
    bool held() const { return file_.valid(); }

private:
    ScopedFileHandle file_;
};

} // namespace alembra
