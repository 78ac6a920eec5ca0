/*
 * Gives a file's modification and birth times as single counts of nanoseconds, both from macOS's
 * struct stat: 3 seconds and 7 nanoseconds make 3000000007.
 */
#include "platform/posix_differences.h"

namespace alembra::posix {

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

} // namespace alembra::posix
