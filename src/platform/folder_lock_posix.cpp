#include "platform/folder_lock.h"
#include "platform/handle_eintr.h"
#include "platform/own_files.h"
#include "platform/posix_io.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace alembra {

// An advisory lock on the lock file: the system drops it with the process, and a file left behind holds no lock.
// Anyone who can open the file can lock it, so it is the user's alone: made 0600, and an older one made so again.
// The folder it lies in is the user's own (the caller has checked), so nobody else can have put it there.
FolderLock::Attempt FolderLock::acquire(const std::filesystem::path& lock_file) {
    release();
    ScopedFileHandle fd(handle_eintr([&] {
        return ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    }));
    if (fd.get() < 0)
        return {failed, errno == ELOOP ? refused_file(lock_file, FileRefusal::link) : posix::failed_with_errno()};
    struct stat info {};
    if (handle_eintr([&] { return ::fstat(fd.get(), &info); }) != 0) return {failed, posix::failed_with_errno()};
    if (!S_ISREG(info.st_mode)) return {failed, posix::failed_with(EISDIR)};
    if (info.st_uid != ::geteuid()) return {failed, refused_file(lock_file, FileRefusal::anothers)};
    if ((info.st_mode & 077) != 0 && handle_eintr([&] { return ::fchmod(fd.get(), 0600); }) != 0)
        return {failed, posix::failed_with_errno()};
    if (handle_eintr([&] { return ::flock(fd.get(), LOCK_EX | LOCK_NB); }) != 0) {
        if (errno == EWOULDBLOCK) return {held_elsewhere};
        return {failed, posix::failed_with_errno()};
    }
    file_ = std::move(fd);
    return {acquired};
}

} // namespace alembra
