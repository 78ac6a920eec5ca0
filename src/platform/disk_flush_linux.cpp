/*
 * Flushes a descriptor to disk; data_only picks fdatasync, which may leave out metadata such as
 * modification times.
 */
#include "platform/handle_eintr.h"
#include "platform/posix_differences.h"

#include <unistd.h>

namespace alembra::posix {

bool flush_to_disk(int fd, bool data_only) {
    return handle_eintr([&] { return data_only ? ::fdatasync(fd) : ::fsync(fd); }) == 0;
}

} // namespace alembra::posix
