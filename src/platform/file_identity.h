#pragma once

// Which file a path names, looked at without opening it for reading.

#include "platform/file_outcome.h"

#include <cstdint>
#include <filesystem>
#include <optional>

namespace alembra {

// Which file a path or an open file is: two equal identities name the same file, whatever its path.
// POSIX: device and inode; Windows: volume serial number and file index.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const FileIdentity&) const = default;
};

// What a path names, looked at without reading it.
struct PathInfo {
    enum Kind { missing, file, other }; // other: a directory or anything that is not a regular file
    Kind kind = missing;
    FileIdentity identity;      // with file and other
    std::uint64_t size = 0;     // with file
    std::uint64_t modified = 0; // with file: when its content last changed, in the system's own ticks
};

// Fails when the path cannot be examined (permission denied, I/O error...). A path that does not exist, or whose
// folder does not, is missing: that is not a failure.
FileResult<PathInfo> examine_path(const std::filesystem::path& path);

// The identity of what the path names when it is a folder (or anything else that is not a regular file); nullopt
// when it is missing, a regular file, or cannot be examined.
std::optional<FileIdentity> identity_of_folder(const std::filesystem::path& folder);

// Whether a file that vanished from its path is best kept open until another file has taken the path. On POSIX an
// inode number is free for a new file as soon as the last descriptor is closed (ext4 hands it out again at once),
// so holding it keeps a newcomer's identity distinct. On Windows an open handle would keep the game from creating
// the name anew on systems before Windows 10 1809, and NTFS file ids carry a sequence number that is not reused.
#ifdef _WIN32
inline constexpr bool HOLD_VANISHED_FILE = false;
#else
inline constexpr bool HOLD_VANISHED_FILE = true;
#endif

} // namespace alembra
