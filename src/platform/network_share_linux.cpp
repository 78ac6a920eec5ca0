/*
 * Finds a folder's network share by looking up its device number in the kernel's list of mounts.
 */
#include "platform/file_io.h"
#include "platform/handle_eintr.h"
#include "platform/network_share.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace alembra {

std::string network_share_of(const std::filesystem::path& folder) {
    struct stat info {};
    if (handle_eintr([&] { return ::stat(folder.c_str(), &info); }) != 0) return {};
    const std::optional<std::string> mounts = read_small_regular_file("/proc/self/mountinfo", 16u << 20);
    // An unreadable list gives the same empty answer as a local folder.
    if (!mounts) return {};
    return share_rules::share_in_mountinfo(*mounts, major(info.st_dev), minor(info.st_dev));
}

} // namespace alembra
