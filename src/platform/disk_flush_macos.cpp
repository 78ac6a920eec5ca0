#include "platform/handle_eintr.h"
#include "platform/posix_differences.h"

#include <fcntl.h>

namespace alembra::posix {

// fsync leaves the data in the drive's cache; F_FULLFSYNC asks the drive to write it, data and times alike.
bool flush_to_disk(int fd, bool /*data_only*/) {
    return handle_eintr([&] { return ::fcntl(fd, F_FULLFSYNC); }) == 0;
}

} // namespace alembra::posix
