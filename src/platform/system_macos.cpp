// What macOS does its own way: flushing, file times, the lock folder, the program's path, the boot, the roots.
#include "platform/boot_clock.h"
#include "platform/handle_eintr.h"
#include "platform/posix_differences.h"
#include "platform/program_paths.h"

#include <cstring>
#include <fcntl.h>
#include <mach-o/dyld.h>
#include <sys/sysctl.h>
#include <sys/time.h>
#include <unistd.h>

namespace alembra {

namespace posix {

// fsync leaves the data in the drive's cache; F_FULLFSYNC asks the drive to write it, data and times alike.
bool flush_to_disk(int fd, bool /*data_only*/) {
    return handle_eintr([&] { return ::fcntl(fd, F_FULLFSYNC); }) == 0;
}

std::uint64_t modified_ticks(const struct stat& status) {
    return static_cast<std::uint64_t>(status.st_mtimespec.tv_sec) * 1'000'000'000u +
           static_cast<std::uint64_t>(status.st_mtimespec.tv_nsec);
}

std::optional<std::uint64_t> birth_ticks(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(status.st_birthtimespec.tv_sec) * 1'000'000'000u +
           static_cast<std::uint64_t>(status.st_birthtimespec.tv_nsec);
}

// APFS answers SEEK_DATA for whole files only; reading plainly is the sound choice there.
std::optional<std::uint64_t> next_data(int, std::uint64_t) {
    return std::nullopt;
}

std::filesystem::path default_lock_home() {
    char folder[1024];
    const std::size_t length = ::confstr(_CS_DARWIN_USER_TEMP_DIR, folder, sizeof folder);
    if (length > 0 && length <= sizeof folder) return folder;
    return "/tmp";
}

} // namespace posix

std::filesystem::path executable_path() {
    std::uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    std::string path(size, '\0');
    if (_NSGetExecutablePath(path.data(), &size) != 0) return {};
    path.resize(std::strlen(path.c_str()));
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::canonical(path, error);
    return error ? std::filesystem::path() : resolved;
}

std::string boot_session() {
    struct timeval booted {};
    std::size_t size = sizeof booted;
    int name[2] = {CTL_KERN, KERN_BOOTTIME};
    if (::sysctl(name, 2, &booted, &size, nullptr, 0) != 0) return {};
    return std::to_string(booted.tv_sec) + "." + std::to_string(booted.tv_usec);
}

const std::string& system_ca_bundle() {
    static const std::string bundle = "/etc/ssl/cert.pem";
    return bundle;
}

} // namespace alembra
