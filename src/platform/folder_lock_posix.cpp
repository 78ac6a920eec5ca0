#include "platform/durable_files.h"
#include "platform/folder_lock.h"
#include "platform/own_files.h"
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
// link) of this user's that nobody else may write, on a way that is the user's own, so that another user can
// neither hold a lock in it nor plant a link there. The descriptor of that folder, or why not.
FileResult<int> open_own_lock_folder(const std::filesystem::path& home) {
    if (home.empty()) return {false, "nessuna cartella dell'utente per i blocchi (HOME non è impostata)", 0, ENOENT};
    // The way to it is the user's own: nobody else can move it away, nor put another in its place.
    if (const FileOutcome way = check_own_path(home); !way) return failed_result<int>(way);
    if (const FileOutcome made = create_private_folders(home); !made) return failed_result<int>(made);
    const std::filesystem::path folder = home / ("alembra-agent-" + std::to_string(::geteuid()));
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return posix::failed_result_with_errno<int>();
    ScopedFileHandle fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) return posix::failed_result_with_errno<int>();
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return posix::failed_result_with_errno<int>();
    // Another user's, or one that others may have put files into: not used. Merely readable by others (an older
    // version, an odd umask): made the user's alone.
    if (const FileOutcome own = check_own_file(folder); !own) return failed_result<int>(own);
    if ((info.st_mode & 0777) != 0700 && ::fchmod(fd.get(), 0700) != 0) return posix::failed_result_with_errno<int>();
    return {true, {}, fd.release()};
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
    // program is refused. The folder lies where only the user may write; should another user have made it first
    // all the same, the lock fails, and the caller does not start without it.
    const FileResult<int> opened = open_own_lock_folder(lock_home.empty() ? posix::default_lock_home() : lock_home);
    if (!opened) return {failed, opened.error};
    const ScopedFileHandle lock_folder(opened.value);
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

} // namespace alembra
