/*
 * Picks the folder for locks: the user's Darwin temporary folder, else /tmp.
 */
#include "platform/posix_differences.h"

#include <unistd.h>

namespace alembra::posix {

std::filesystem::path default_lock_home() {
    char folder[1024];
    const std::size_t length = ::confstr(_CS_DARWIN_USER_TEMP_DIR, folder, sizeof folder);
    // confstr counts the closing null; a length over 1024 means the path was cut short.
    if (length > 0 && length <= sizeof folder) return folder;
    return "/tmp";
}

} // namespace alembra::posix
