#pragma once

#include "platform/file_io.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace alembra {

// What a file held before a position, in brief: a hash of its first bytes and one of the bytes just before the
// position. A file cut short and written again past the position, or another file at the same path, does not
// match; the same content copied elsewhere (a moved folder) does, whatever the file's identity.
struct Fingerprint {
    std::uint64_t head = 0, tail = 0;
    bool operator==(const Fingerprint&) const = default;
};

// How many bytes each hash covers, at most: all of them before a position closer to the start.
inline constexpr std::size_t FINGERPRINT_BYTES = 64;

// head: the file's first bytes before the position; tail: the bytes just before it.
Fingerprint fingerprint_of(std::string_view head, std::string_view tail);
// The same, from everything the file held before the position.
Fingerprint fingerprint_of_text(std::string_view before);
// The same, read from an open file without moving its reading position; nullopt when it cannot be read or holds
// less than offset.
std::optional<Fingerprint> fingerprint_in_file(ReadOnlyFile& file, std::uint64_t offset);

} // namespace alembra
