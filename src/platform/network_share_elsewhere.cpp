#include "platform/network_share.h"

namespace alembra {

// Windows gives a file on a share the server's volume and file index, whatever the path to it; macOS has no list
// of mounts to read this from.
std::string network_share_of(const std::filesystem::path&) {
    return {};
}

} // namespace alembra
