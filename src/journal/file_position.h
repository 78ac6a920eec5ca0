#pragma once

#include "journal/fingerprint.h"
#include "platform/file_identity.h"

#include <cstdint>
#include <optional>
#include <string>

namespace alembra {

// A place in a day's file: where the next whole line begins.
struct FilePosition {
    std::string file_name;
    FileIdentity identity;
    std::uint64_t offset = 0;
    // What the file held before offset; without it a file is known again by its identity alone.
    std::optional<Fingerprint> fingerprint{};
    // When the file was made, where the system tells, and how long it was: an inode number given back to a new
    // file, or a file shorter than it was, is not the file the position was saved in.
    std::optional<std::uint64_t> born{}, size{};
    bool operator==(const FilePosition&) const = default;
};

} // namespace alembra
