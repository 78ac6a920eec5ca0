/*
 * Carries out reading, appending and examining a path through POSIX descriptors, turning a failed
 * call and its errno into a FileOutcome or FileResult. Opening either kind of file first closes
 * what the object held, then puts the new descriptor in file_, which the later calls work on, so
 * they need an open that succeeded. read, seek and skip_hole share the descriptor's one position,
 * while read_at names its own offset and leaves that position alone. The error number kept in a
 * failure is what cause_of_system_error sorts into causes.
 */
#include "platform/file_io.h"
#include "platform/handle_eintr.h"
#include "platform/posix_differences.h"
#include "platform/posix_io.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace alembra {

namespace posix {

std::string describe_errno() {
    return std::strerror(errno);
}

// To be called straight after the failing call, before anything else can overwrite errno; it is
// copied first because strerror may change it too.
FileOutcome failed_with_errno() {
    const int code = errno;
    return {false, std::strerror(code), code};
}

FileOutcome failed_with(int code) {
    return {false, std::strerror(code), code};
}

// An inode number is unique only within its device, so the two are kept together.
FileIdentity identity_of(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// write may take fewer bytes than it is given: of 10 bytes with 4 taken, the next turn offers the
// remaining 6. On false, errno is still the failed write's, and an earlier part may already be in
// the file.
bool write_all(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t written = handle_eintr([&] { return ::write(fd, content.data(), content.size()); });
        if (written < 0) return false;
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace posix

using posix::failed_with_errno;

FileCause cause_of_system_error(int code) {
    switch (code) {
    case 0:
        return FileCause::none;
    // ENOTDIR means that something on the way to the file is not a folder, so the file cannot
    // exist either.
    case ENOENT:
    case ENOTDIR:
        return FileCause::missing;
    case EACCES:
    case EPERM:
    case EROFS:
        return FileCause::denied;
    case ENOSPC:
    case EDQUOT:
        return FileCause::disk_full;
    default:
        return FileCause::other;
    }
}

bool ScopedFileHandle::valid() const {
    return handle_ >= 0;
}

void ScopedFileHandle::reset(FileHandle handle) {
    // Not retried on EINTR: Linux has freed the descriptor by then, and its number may already
    // belong to another open.
    if (handle_ >= 0) ::close(handle_);
    handle_ = handle;
}

FileOutcome ReadOnlyFile::open(const std::filesystem::path& path) {
    close();
    // O_NONBLOCK: a FIFO put in a file's place must not keep the open waiting for a writer; on a regular file it
    // changes nothing.
    const int fd = handle_eintr([&] { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
    if (fd < 0) return failed_with_errno();
    file_.reset(fd);
    // What was opened is examined, not the path: a device or a FIFO swapped in meanwhile (or a link to one) would
    // be read for ever.
    struct stat info {};
    if (::fstat(file_.get(), &info) != 0) {
        // Built before close(), which may change errno.
        const FileOutcome failed = failed_with_errno();
        close();
        return failed;
    }
    if (!S_ISREG(info.st_mode)) {
        close();
        // A folder opens read-only without error, so it is only found out here and given the error
        // number that fits it.
        return S_ISDIR(info.st_mode) ? posix::failed_with(EISDIR) : not_a_regular_file();
    }
    return {};
}

FileResult<std::uint64_t> ReadOnlyFile::size() const {
    struct stat info {};
    if (::fstat(file_.get(), &info) != 0) return posix::failed_result_with_errno<std::uint64_t>();
    return {true, {}, static_cast<std::uint64_t>(info.st_size)};
}

FileResult<FileIdentity> ReadOnlyFile::identity() const {
    struct stat info {};
    if (::fstat(file_.get(), &info) != 0) return posix::failed_result_with_errno<FileIdentity>();
    return {true, {}, posix::identity_of(info)};
}

std::optional<std::uint64_t> ReadOnlyFile::born() const {
    return posix::birth_ticks(file_.get());
}

FileResult<std::uint64_t> ReadOnlyFile::skip_hole() {
    const off_t at = ::lseek(file_.get(), 0, SEEK_CUR);
    if (at < 0) return posix::failed_result_with_errno<std::uint64_t>();
    const std::optional<std::uint64_t> data = posix::next_data(file_.get(), static_cast<std::uint64_t>(at));
    // No answer, or data right here, moves nothing and skips 0 bytes. Otherwise, at position 4096
    // with the next data at 65536, the position moves to 65536 and 61440 is returned.
    if (!data || *data <= static_cast<std::uint64_t>(at)) return {true, {}, 0};
    if (::lseek(file_.get(), static_cast<off_t>(*data), SEEK_SET) < 0)
        return posix::failed_result_with_errno<std::uint64_t>();
    return {true, {}, *data - static_cast<std::uint64_t>(at)};
}

FileOutcome ReadOnlyFile::seek(std::uint64_t offset) {
    if (::lseek(file_.get(), static_cast<off_t>(offset), SEEK_SET) < 0) return failed_with_errno();
    return {};
}

FileResult<std::size_t> ReadOnlyFile::read(char* buffer, std::size_t capacity) {
    const ssize_t got = handle_eintr([&] { return ::read(file_.get(), buffer, capacity); });
    if (got < 0) return posix::failed_result_with_errno<std::size_t>();
    // May be fewer bytes than capacity; 0 for a nonzero capacity means the end of the file.
    return {true, {}, static_cast<std::size_t>(got)};
}

FileResult<std::size_t> ReadOnlyFile::read_at(std::uint64_t offset, char* buffer, std::size_t capacity) {
    const ssize_t got =
        handle_eintr([&] { return ::pread(file_.get(), buffer, capacity, static_cast<off_t>(offset)); });
    if (got < 0) return posix::failed_result_with_errno<std::size_t>();
    return {true, {}, static_cast<std::size_t>(got)};
}

FileOutcome AppendOnlyFile::open(const std::filesystem::path& path) {
    close();
    // O_APPEND makes the system put each write at the file's current end, even after another
    // program has added to it. The mode 0600 applies only to a file made here; an existing one
    // keeps its own.
    const int fd =
        handle_eintr([&] { return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC, 0600); });
    if (fd < 0) return failed_with_errno();
    file_.reset(fd);
    return {};
}

FileOutcome AppendOnlyFile::append(std::string_view bytes) {
    if (!posix::write_all(file_.get(), bytes)) return failed_with_errno();
    return {};
}

FileOutcome AppendOnlyFile::flush() {
    if (!posix::flush_to_disk(file_.get(), true)) return failed_with_errno();
    return {};
}

FileResult<FileIdentity> AppendOnlyFile::identity() const {
    struct stat info {};
    if (::fstat(file_.get(), &info) != 0) return posix::failed_result_with_errno<FileIdentity>();
    return {true, {}, posix::identity_of(info)};
}

FileResult<PathInfo> examine_path(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        // A missing path is a success with a default PathInfo, not a failure. stat follows links,
        // so a link that leads nowhere counts as missing too.
        if (errno == ENOENT || errno == ENOTDIR) return {}; // missing
        return posix::failed_result_with_errno<PathInfo>();
    }
    PathInfo info;
    info.kind = S_ISREG(status.st_mode) ? PathInfo::file : PathInfo::other;
    info.identity = posix::identity_of(status);
    info.size = info.kind == PathInfo::file ? static_cast<std::uint64_t>(status.st_size) : 0;
    info.modified = posix::modified_ticks(status);
    return {true, {}, info};
}

} // namespace alembra
