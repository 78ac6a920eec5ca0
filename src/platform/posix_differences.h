#pragma once

// What Linux and macOS do differently below the POSIX calls the platform files share; each concern in a file of
// its own per system (disk_flush_, file_times_, file_holes_ with linux.cpp or macos.cpp), CMake builds
// those of the system.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <sys/stat.h>

namespace alembra::posix {

// What was written through fd is on the disk when this returns true (with data_only, what it takes to read the
// data back, not times); errno tells why not. On macOS fsync leaves it in the drive's cache.
bool flush_to_disk(int fd, bool data_only = false);

// When the file's content last changed, in nanoseconds since the epoch.
std::uint64_t modified_ticks(const struct stat& status);

// When the open file was made, in nanoseconds since the epoch; nullopt where the file system does not tell.
std::optional<std::uint64_t> birth_ticks(int fd);

// Where the next written data begins at or after from in the open file, passing over holes (stretches of a sparse
// file never written, which read as zeros); nullopt where the system cannot tell, so that the file is read plainly.
std::optional<std::uint64_t> next_data(int fd, std::uint64_t from);

} // namespace alembra::posix
