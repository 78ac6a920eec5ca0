#include "platform/durable_files.h"
#include "platform/file_handle.h"
#include "platform/handle_eintr.h"
#include "platform/own_files.h"
#include "platform/posix_differences.h"
#include "platform/posix_io.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace alembra {

using posix::failed_with_errno;

namespace {

// Flushes the folder that holds path, where a removal or a rename lives. A file system that cannot flush a folder
// (EINVAL) keeps the change as it keeps any other.
FileOutcome flush_folder_of(const std::filesystem::path& path) {
    const std::filesystem::path parent = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
    const ScopedFileHandle folder(
        handle_eintr([&] { return ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (folder.get() >= 0 && !posix::flush_to_disk(folder.get()) && errno != EINVAL) return failed_with_errno();
    return {};
}

// The folder at path itself, not what a link there points to; never waits on a FIFO there (ENOTDIR).
int open_folder_itself(const std::filesystem::path& path) {
    return handle_eintr(
        [&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
}

} // namespace

namespace posix {

FileResult<std::filesystem::path> end_of_own_links(const std::filesystem::path& path) {
    std::filesystem::path target = path;
    for (int hops = 0;; ++hops) {
        struct stat link {};
        if (handle_eintr([&] { return ::lstat(target.c_str(), &link); }) != 0 || !S_ISLNK(link.st_mode))
            return {true, {}, target};
        if (link.st_uid != ::geteuid()) return failed_result<std::filesystem::path>(posix::failed_with(EPERM));
        if (hops == 40) return failed_result<std::filesystem::path>(posix::failed_with(ELOOP));
        std::error_code error;
        const std::filesystem::path points_to = std::filesystem::read_symlink(target, error);
        if (error) return {false, error.message(), {}, error.value()};
        target = points_to.is_absolute() ? points_to : target.parent_path() / points_to;
    }
}

} // namespace posix

FileOutcome remove_durably(const std::filesystem::path& path) {
    if (handle_eintr([&] { return ::unlink(path.c_str()); }) != 0 && errno != ENOENT) return failed_with_errno();
    return flush_folder_of(path);
}

FileOutcome replace_file_contents(const std::filesystem::path& path, std::string_view content, LinkAtPath link) {
    std::filesystem::path target = path;
    if (link == LinkAtPath::followed) {
        const FileResult<std::filesystem::path> end = posix::end_of_own_links(path);
        if (!end) return end.outcome();
        target = end.value;
    }

    // A new file is the user's alone, whatever the umask; an existing one keeps its permissions.
    mode_t mode = 0600;
    struct stat existing {};
    if (handle_eintr([&] { return ::lstat(target.c_str(), &existing); }) == 0) {
        if (S_ISLNK(existing.st_mode)) {
            // LinkAtPath::replaced: the link itself gives way to the file, and what it points to is never touched.
        } else if (!S_ISREG(existing.st_mode)) {
            return posix::failed_with(EISDIR);
        } else if (handle_eintr([&] { return ::access(target.c_str(), W_OK); }) != 0) {
            // A file we may not write stays as it is, even where the folder would let us rename over it.
            return failed_with_errno();
        } else {
            mode = existing.st_mode & 07777;
        }
    } else if (errno != ENOENT) {
        return failed_with_errno();
    }

    std::filesystem::path temporary = target;
    temporary += ".tmp";
    // One left by a process that died: made anew, so that nobody else's file is used.
    handle_eintr([&] { return ::unlink(temporary.c_str()); });
    ScopedFileHandle fd(handle_eintr(
        [&] { return ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600); }));
    if (fd.get() < 0) return failed_with_errno();
    const bool written = posix::write_all(fd.get(), content) &&
                         handle_eintr([&] { return ::fchmod(fd.get(), mode); }) == 0 && posix::flush_to_disk(fd.get());
    // Closed here, not by the handle, to hear of a write that failed only now (as NFS tells it); never retried,
    // since the descriptor is gone whatever close answers.
    const int closed = ::close(fd.release());
    if (!written || closed != 0 || handle_eintr([&] { return ::rename(temporary.c_str(), target.c_str()); }) != 0) {
        const FileOutcome failed = failed_with_errno();
        handle_eintr([&] { return ::unlink(temporary.c_str()); });
        return failed;
    }
    // The rename itself lives in the folder: flushed with it, the new content is what a power cut leaves.
    return flush_folder_of(target);
}

FileOutcome create_private_folders(const std::filesystem::path& folder) {
    // Without a trailing separator, which would have the last name followed where it is a link.
    const std::filesystem::path place = folder.has_filename() ? folder : folder.parent_path();
    std::filesystem::path made;
    for (const std::filesystem::path& part : place) {
        made /= part;
        if (handle_eintr([&] { return ::mkdir(made.c_str(), 0700); }) == 0) {
            // Whatever the umask took away, on the folder just made: nothing that took its place meanwhile.
            const ScopedFileHandle fd(open_folder_itself(made));
            if (fd.get() < 0 || handle_eintr([&] { return ::fchmod(fd.get(), 0700); }) != 0) return failed_with_errno();
        } else if (errno != EEXIST) {
            return failed_with_errno();
        }
    }
    // The folder itself is never a link: what it points to could be a folder every user shares, such as /tmp. It is
    // made private also when an earlier version made it open to everyone, but only when it is the user's own and
    // does not keep each one's entries apart (the sticky bit): then it is not the program's folder alone.
    const ScopedFileHandle fd(open_folder_itself(place));
    if (fd.get() < 0) {
        const FileOutcome failed = failed_with_errno();
        struct stat link {};
        // With O_DIRECTORY a link fails as ENOTDIR (ELOOP on some systems).
        if (handle_eintr([&] { return ::lstat(place.c_str(), &link); }) == 0 && S_ISLNK(link.st_mode))
            return refused_file(place, FileRefusal::link);
        return failed;
    }
    struct stat info {};
    if (handle_eintr([&] { return ::fstat(fd.get(), &info); }) != 0) return failed_with_errno();
    const bool own = info.st_uid == ::geteuid() && (info.st_mode & S_ISVTX) == 0;
    if (own && (info.st_mode & 077) != 0 && handle_eintr([&] { return ::fchmod(fd.get(), 0700); }) != 0)
        return failed_with_errno();
    return {};
}

} // namespace alembra
