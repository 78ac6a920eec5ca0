#include "platform/folder_lock.h"
#include "platform/posix_differences.h"
#include "platform/posix_io.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace alembra {

namespace {

// The folder that holds this user's lock files: made 0700 inside home, and taken only when it is a folder (not a
// link) of this user's that nobody else may enter, so that another user can neither hold a lock in it nor plant a
// link there. The descriptor of that folder, or -1 with errno set.
int open_own_lock_folder(const std::filesystem::path& home) {
    const std::filesystem::path folder = home / ("alembra-agent-" + std::to_string(::geteuid()));
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return -1;
    ScopedFileHandle fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) return -1;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return -1;
    if (info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
        errno = EPERM;
        return -1;
    }
    if ((info.st_mode & 0700) != 0700 && ::fchmod(fd.get(), 0700) != 0) return -1; // an odd umask took some away
    return fd.release();
}

} // namespace

FolderLock::Attempt FolderLock::acquire(const std::filesystem::path& folder, const std::filesystem::path& lock_home) {
    release();
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) return {failed, posix::describe_errno()};
    const std::string name = "folder-" + std::to_string(static_cast<std::uint64_t>(status.st_dev)) + "-" +
                             std::to_string(static_cast<std::uint64_t>(status.st_ino)) + ".lock";
    // An advisory lock on a file in the user's own lock folder: the system drops it with the process, and a file
    // left behind holds no lock. Another user's programs use a folder of their own, so only this user's second
    // program is refused; a folder of that name that another user made first makes the lock fail, which keeps
    // nobody from starting.
    const ScopedFileHandle lock_folder(
        open_own_lock_folder(lock_home.empty() ? posix::default_lock_home() : lock_home));
    if (lock_folder.get() < 0) return {failed, posix::describe_errno()};
    ScopedFileHandle fd(
        ::openat(lock_folder.get(), name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
    if (fd.get() < 0) return {failed, posix::describe_errno()};
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return {held_elsewhere, {}};
        return {failed, posix::describe_errno()};
    }
    file_ = std::move(fd);
    return {acquired, {}};
}

void FolderLock::release() {
    file_.reset();
}

bool FolderLock::held() const {
    return file_.valid();
}

} // namespace alembra
