#include "platform/not_regular_text.h"
#include "platform/platform.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#ifdef __APPLE__
#include <mach-o/dyld.h>
#include <sys/sysctl.h>
#include <sys/time.h>
#endif

namespace alembra {

namespace {
// The system has no words of its own for this one.

std::string describe_errno() {
    return std::strerror(errno);
}

FileOutcome failed_with_errno() {
    return {false, describe_errno()};
}

// What was written through fd is on the disk when this returns true (with data_only, what it takes to read the
// data back, not times). On macOS fsync leaves it in the drive's cache.
bool flush_to_disk(int fd, bool data_only = false) {
    int result;
    do {
#ifdef __APPLE__
        (void)data_only;
        result = ::fcntl(fd, F_FULLFSYNC);
#else
        result = data_only ? ::fdatasync(fd) : ::fsync(fd);
#endif
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

FileIdentity identity_of(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// Closes a descriptor when it goes out of scope unless released.
bool write_all(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}
} // namespace

bool ScopedFileHandle::valid() const {
    return handle_ >= 0;
}

void ScopedFileHandle::reset(FileHandle handle) {
    if (handle_ >= 0) ::close(handle_);
    handle_ = handle;
}

FileOutcome ReadOnlyFile::open(const std::filesystem::path& path) {
    close();
    int fd = -1;
    do {
        // O_NONBLOCK: a FIFO put in a file's place must not keep the open waiting for a writer; on a regular
        // file it changes nothing.
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return failed_with_errno();
    file_.reset(fd);
    // What was opened is examined, not the path: a device or a FIFO swapped in meanwhile (or a link to one) would
    // be read for ever.
    struct stat info {};
    if (::fstat(file_.get(), &info) != 0) {
        const std::string error = describe_errno();
        close();
        return {false, error};
    }
    if (!S_ISREG(info.st_mode)) {
        close();
        return {false, S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : std::string(NOT_A_REGULAR_FILE)};
    }
    return {};
}

FileOutcome AppendOnlyFile::open(const std::filesystem::path& path) {
    close();
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return failed_with_errno();
    file_.reset(fd);
    return {};
}

FileOutcome AppendOnlyFile::append(std::string_view bytes) {
    if (!write_all(file_.get(), bytes)) return failed_with_errno();
    return {};
}

FileOutcome AppendOnlyFile::flush() {
    if (!flush_to_disk(file_.get(), true)) return failed_with_errno();
    return {};
}

void AppendOnlyFile::close() {
    file_.reset();
}

bool AppendOnlyFile::is_open() const {
    return file_.valid();
}

FileResult<std::uint64_t> ReadOnlyFile::size() const {
    struct stat info {};
    if (::fstat(file_.get(), &info) != 0) return {false, describe_errno()};
    return {true, {}, static_cast<std::uint64_t>(info.st_size)};
}

FileResult<FileIdentity> ReadOnlyFile::identity() const {
    struct stat info {};
    if (::fstat(file_.get(), &info) != 0) return {false, describe_errno()};
    return {true, {}, identity_of(info)};
}

FileOutcome ReadOnlyFile::seek(std::uint64_t offset) {
    if (::lseek(file_.get(), static_cast<off_t>(offset), SEEK_SET) < 0) return failed_with_errno();
    return {};
}

FileResult<std::size_t> ReadOnlyFile::read(char* buffer, std::size_t capacity) {
    ssize_t got;
    do {
        got = ::read(file_.get(), buffer, capacity);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return {false, describe_errno()};
    return {true, {}, static_cast<std::size_t>(got)};
}

FileResult<std::size_t> ReadOnlyFile::read_at(std::uint64_t offset, char* buffer, std::size_t capacity) {
    ssize_t got;
    do {
        got = ::pread(file_.get(), buffer, capacity, static_cast<off_t>(offset));
    } while (got < 0 && errno == EINTR);
    if (got < 0) return {false, describe_errno()};
    return {true, {}, static_cast<std::size_t>(got)};
}

void ReadOnlyFile::close() {
    file_.reset();
}

bool ReadOnlyFile::is_open() const {
    return file_.valid();
}

FileResult<PathInfo> examine_path(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return {}; // missing
        return {false, describe_errno()};
    }
    PathInfo info;
    info.kind = S_ISREG(status.st_mode) ? PathInfo::file : PathInfo::other;
    info.identity = identity_of(status);
    info.size = info.kind == PathInfo::file ? static_cast<std::uint64_t>(status.st_size) : 0;
#ifdef __APPLE__
    const struct timespec changed = status.st_mtimespec;
#else
    const struct timespec changed = status.st_mtim;
#endif
    info.modified =
        static_cast<std::uint64_t>(changed.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(changed.tv_nsec);
    return {true, {}, info};
}

FileOutcome remove_durably(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return failed_with_errno();
    const ScopedFileHandle folder(
        ::open(path.parent_path().empty() ? "." : path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A file system that cannot flush a folder (EINVAL) keeps the removal as it keeps any other change.
    if (folder.get() >= 0 && !flush_to_disk(folder.get()) && errno != EINVAL) return failed_with_errno();
    return {};
}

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

// Where the user's lock folder is made: on macOS the user's own temporary folder; elsewhere the shared one.
std::filesystem::path default_lock_home() {
#ifdef __APPLE__
    char folder[1024];
    const std::size_t length = ::confstr(_CS_DARWIN_USER_TEMP_DIR, folder, sizeof folder);
    if (length > 0 && length <= sizeof folder) return folder;
#endif
    return "/tmp";
}

} // namespace

FolderLock::Attempt FolderLock::acquire(const std::filesystem::path& folder, const std::filesystem::path& lock_home) {
    release();
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) return {failed, describe_errno()};
    const std::string name = "folder-" + std::to_string(static_cast<std::uint64_t>(status.st_dev)) + "-" +
                             std::to_string(static_cast<std::uint64_t>(status.st_ino)) + ".lock";
    // An advisory lock on a file in the user's own lock folder: the system drops it with the process, and a file
    // left behind holds no lock. Another user's programs use a folder of their own, so only this user's second
    // program is refused; a folder of that name that another user made first makes the lock fail, which keeps
    // nobody from starting.
    const ScopedFileHandle lock_folder(open_own_lock_folder(lock_home.empty() ? default_lock_home() : lock_home));
    if (lock_folder.get() < 0) return {failed, describe_errno()};
    ScopedFileHandle fd(
        ::openat(lock_folder.get(), name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
    if (fd.get() < 0) return {failed, describe_errno()};
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return {held_elsewhere, {}};
        return {failed, describe_errno()};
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

namespace {

// Where a write to path lands with LinkAtPath::followed: the end of its chain of links, each of which must be the
// user's own; another user's link is never followed.
FileResult<std::filesystem::path> end_of_own_links(const std::filesystem::path& path) {
    std::filesystem::path target = path;
    for (int hops = 0;; ++hops) {
        struct stat link {};
        if (::lstat(target.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return {true, {}, target};
        if (link.st_uid != ::geteuid()) return {false, std::strerror(EPERM)};
        if (hops == 40) return {false, std::strerror(ELOOP)};
        std::error_code error;
        const std::filesystem::path points_to = std::filesystem::read_symlink(target, error);
        if (error) return {false, error.message()};
        target = points_to.is_absolute() ? points_to : target.parent_path() / points_to;
    }
}

} // namespace

FileOutcome replace_file_contents(const std::filesystem::path& path, std::string_view content, LinkAtPath link) {
    std::filesystem::path target = path;
    if (link == LinkAtPath::followed) {
        const FileResult<std::filesystem::path> end = end_of_own_links(path);
        if (!end) return {false, end.error};
        target = end.value;
    }

    // A new file is the user's alone, whatever the umask; an existing one keeps its permissions.
    mode_t mode = 0600;
    struct stat existing {};
    if (::lstat(target.c_str(), &existing) == 0) {
        if (S_ISLNK(existing.st_mode)) {
            // LinkAtPath::replaced: the link itself gives way to the file, and what it points to is never touched.
        } else if (!S_ISREG(existing.st_mode)) {
            return {false, std::strerror(EISDIR)};
        } else if (::access(target.c_str(), W_OK) != 0) {
            // A file we may not write stays as it is, even where the folder would let us rename over it.
            return {false, describe_errno()};
        } else {
            mode = existing.st_mode & 07777;
        }
    } else if (errno != ENOENT) {
        return {false, describe_errno()};
    }

    std::filesystem::path temporary = target;
    temporary += ".tmp";
    ::unlink(temporary.c_str()); // one left by a process that died; made anew, so that nobody else's file is used
    ScopedFileHandle fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0) {
        return {false, describe_errno()};
    }
    const bool written = write_all(fd.get(), content) && ::fchmod(fd.get(), mode) == 0 && flush_to_disk(fd.get());
    const int closed = ::close(fd.release());
    if (!written || closed != 0 || ::rename(temporary.c_str(), target.c_str()) != 0) {
        const std::string error = describe_errno();
        ::unlink(temporary.c_str());
        return {false, error};
    }
    // The rename itself lives in the folder: flushed with it, the new content is what a power cut leaves.
    const ScopedFileHandle folder(
        ::open(target.parent_path().empty() ? "." : target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A file system that cannot flush a folder (EINVAL) keeps the rename as it keeps any other.
    if (folder.get() >= 0 && !flush_to_disk(folder.get()) && errno != EINVAL) return failed_with_errno();
    return {};
}

FileOutcome create_private_folders(const std::filesystem::path& folder) {
    std::filesystem::path made;
    for (const std::filesystem::path& part : folder) {
        made /= part;
        if (::mkdir(made.c_str(), 0700) == 0) {
            if (::chmod(made.c_str(), 0700) != 0) return failed_with_errno(); // whatever the umask took away
        } else if (errno != EEXIST) {
            return failed_with_errno();
        }
    }
    // The folder itself is made private also when an earlier version made it open to everyone.
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return failed_with_errno();
    if (!S_ISDIR(info.st_mode)) return {false, std::strerror(ENOTDIR)};
    if ((info.st_mode & 077) != 0 && info.st_uid == ::geteuid() && ::chmod(folder.c_str(), 0700) != 0)
        return failed_with_errno();
    return {};
}

std::optional<std::string> read_small_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
    // O_NONBLOCK: opening a FIFO would otherwise wait for a writer; on a regular file it changes nothing. The file
    // is examined through the descriptor, so what is read is what was examined.
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    const ScopedFileHandle file(fd);
    struct stat info {};
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uintmax_t>(info.st_size) > max_bytes)
        return std::nullopt;

    // Read up to one byte more than allowed, so a file that grew meanwhile is caught too.
    std::string content(max_bytes + 1, '\0');
    std::size_t length = 0;
    while (length < content.size()) {
        const ssize_t got = ::read(file.get(), content.data() + length, content.size() - length);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        length += static_cast<std::size_t>(got);
    }
    if (length > max_bytes) return std::nullopt;
    content.resize(length);
    return content;
}

std::filesystem::path executable_path() {
    std::error_code error;
#ifdef __APPLE__
    std::uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    std::string path(size, '\0');
    if (_NSGetExecutablePath(path.data(), &size) != 0) return {};
    path.resize(std::strlen(path.c_str()));
    std::filesystem::path resolved = std::filesystem::canonical(path, error);
#else
    std::filesystem::path resolved = std::filesystem::read_symlink("/proc/self/exe", error);
#endif
    return error ? std::filesystem::path() : resolved;
}

std::string boot_session() {
#ifdef __APPLE__
    struct timeval booted {};
    std::size_t size = sizeof booted;
    int name[2] = {CTL_KERN, KERN_BOOTTIME};
    if (::sysctl(name, 2, &booted, &size, nullptr, 0) != 0) return {};
    return std::to_string(booted.tv_sec) + "." + std::to_string(booted.tv_usec);
#else
    const std::optional<std::string> id = read_small_regular_file("/proc/sys/kernel/random/boot_id", 64);
    if (!id) return {};
    std::string text = *id;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
#endif
}

const std::string& system_ca_bundle() {
#ifdef __APPLE__
    static const std::string bundle = "/etc/ssl/cert.pem";
#else
    static const std::string bundle;
#endif
    return bundle;
}

std::tm local_time_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

} // namespace alembra
