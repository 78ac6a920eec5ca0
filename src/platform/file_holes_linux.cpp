#include "platform/posix_differences.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace alembra::posix {

std::optional<std::uint64_t> next_data(int fd, std::uint64_t from) {
    const off_t data = ::lseek(fd, static_cast<off_t>(from), SEEK_DATA);
    if (data >= 0) return static_cast<std::uint64_t>(data);
    if (errno != ENXIO) return std::nullopt; // the file system cannot tell: read plainly
    // No data after from: a hole up to the end, or from at the end already.
    struct stat status {};
    if (::fstat(fd, &status) != 0) return std::nullopt;
    return std::max<std::uint64_t>(from, static_cast<std::uint64_t>(status.st_size));
}

} // namespace alembra::posix
