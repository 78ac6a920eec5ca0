/*
 * Implements read-only file access and the local clock on POSIX systems. An object owns at most
 * one descriptor, with -1 for none; open gets it, size, seek and read work on it, and close or the
 * destructor gives it back. Failed system calls come back as false plus the text for errno.
 */
#include "journal/platform.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {
std::string describe_errno() {
    return std::strerror(errno);
}
} // namespace

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

// Swapping hands this object's old descriptor to other, whose destructor closes it.
ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
}

bool ReadOnlyFile::open(const std::filesystem::path& path, std::string& error) {
    close();
    do {
        // A signal can interrupt the call before it opens anything, so EINTR means try again.
        // O_CLOEXEC keeps the descriptor out of programs this process executes.
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) error = describe_errno();
    return fd_ >= 0;
}

bool ReadOnlyFile::size(std::uint64_t& bytes, std::string& error) const {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        error = describe_errno();
        return false;
    }
    bytes = static_cast<std::uint64_t>(info.st_size);
    return true;
}

bool ReadOnlyFile::seek(std::uint64_t offset, std::string& error) {
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
        error = describe_errno();
        return false;
    }
    return true;
}

bool ReadOnlyFile::read(char* buffer, std::size_t capacity, std::size_t& count, std::string& error) {
    ssize_t got;
    do {
        got = ::read(fd_, buffer, capacity);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        error = describe_errno();
        return false;
    }
    // At end of file got is 0, which is success; a later call can return bytes appended since.
    count = static_cast<std::size_t>(got);
    return true;
}

void ReadOnlyFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool ReadOnlyFile::is_open() const {
    return fd_ >= 0;
}

std::tm local_time_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}
