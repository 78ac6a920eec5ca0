/*
 * Narrows examine_path's result to a folder's identity: failure is tested before kind, and a
 * device or FIFO passes too, being other.
 */
#include "platform/file_identity.h"

namespace alembra {

std::optional<FileIdentity> identity_of_folder(const std::filesystem::path& folder) {
    const FileResult<PathInfo> examined = examine_path(folder);
    if (!examined || examined.value.kind != PathInfo::other) return std::nullopt;
    return examined.value.identity;
}

} // namespace alembra
