/*
 * Gives a file's modification and birth times as single counts of nanoseconds: 2 seconds and 5
 * nanoseconds make 2000000005.
 */
#include "platform/posix_differences.h"

#include <fcntl.h>

namespace alembra::posix {

std::uint64_t modified_ticks(const struct stat& status) {
    return static_cast<std::uint64_t>(status.st_mtim.tv_sec) * 1'000'000'000u +
           static_cast<std::uint64_t>(status.st_mtim.tv_nsec);
}

std::optional<std::uint64_t> birth_ticks(int fd) {
    struct statx info {};
    // statx can succeed on a file system without birth times; only the returned mask tells.
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &info) != 0 || !(info.stx_mask & STATX_BTIME)) return std::nullopt;
    return static_cast<std::uint64_t>(info.stx_btime.tv_sec) * 1'000'000'000u +
           static_cast<std::uint64_t>(info.stx_btime.tv_nsec);
}

} // namespace alembra::posix
