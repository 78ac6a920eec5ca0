// What Linux does its own way: flushing, file times, where locks are kept, the program's path, the boot.
#include "platform/boot_clock.h"
#include "platform/file_io.h"
#include "platform/handle_eintr.h"
#include "platform/posix_differences.h"
#include "platform/program_paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace alembra {

namespace posix {

bool flush_to_disk(int fd, bool data_only) {
    return handle_eintr([&] { return data_only ? ::fdatasync(fd) : ::fsync(fd); }) == 0;
}

std::uint64_t modified_ticks(const struct stat& status) {
    return static_cast<std::uint64_t>(status.st_mtim.tv_sec) * 1'000'000'000u +
           static_cast<std::uint64_t>(status.st_mtim.tv_nsec);
}

std::filesystem::path default_lock_home() {
    // The runtime folder the system gives the user (the user's alone, for this boot), as the desktop's own
    // programs keep their locks and sockets; without one, the user's data folder for the program.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && std::filesystem::path(runtime).is_absolute()) {
        struct stat info {};
        if (::stat(runtime, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
            (info.st_mode & 077) == 0)
            return runtime;
    }
    std::filesystem::path data;
    if (const char* data_home = std::getenv("XDG_DATA_HOME"); data_home != nullptr && *data_home == '/')
        data = data_home;
    else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/')
        data = std::filesystem::path(home) / ".local" / "share";
    return data.empty() ? data : data / "Alembra Agent";
}

std::optional<std::uint64_t> birth_ticks(int fd) {
    struct statx info {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &info) != 0 || !(info.stx_mask & STATX_BTIME)) return std::nullopt;
    return static_cast<std::uint64_t>(info.stx_btime.tv_sec) * 1'000'000'000u +
           static_cast<std::uint64_t>(info.stx_btime.tv_nsec);
}

std::optional<std::uint64_t> next_data(int fd, std::uint64_t from) {
    const off_t data = ::lseek(fd, static_cast<off_t>(from), SEEK_DATA);
    if (data >= 0) return static_cast<std::uint64_t>(data);
    if (errno != ENXIO) return std::nullopt; // the file system cannot tell: read plainly
    // No data after from: a hole up to the end, or from at the end already.
    struct stat status {};
    if (::fstat(fd, &status) != 0) return std::nullopt;
    return std::max<std::uint64_t>(from, static_cast<std::uint64_t>(status.st_size));
}

} // namespace posix

std::filesystem::path executable_path() {
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : resolved;
}

std::string boot_session() {
    const std::optional<std::string> id = read_small_regular_file("/proc/sys/kernel/random/boot_id", 64);
    if (!id) return {};
    std::string text = *id;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

const std::string& system_ca_bundle() {
    static const std::string openssl_finds_the_system_store;
    return openssl_finds_the_system_store;
}

} // namespace alembra
