#include "journal/fingerprint.h"

#include <algorithm>

namespace alembra {

namespace {

// FNV-1a: a few bytes, compared with themselves; nothing to keep secret.
std::uint64_t hash_of(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char byte : bytes) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

} // namespace

Fingerprint fingerprint_of(std::string_view head, std::string_view tail) {
    return {hash_of(head), hash_of(tail)};
}

Fingerprint fingerprint_of_text(std::string_view before) {
    const std::size_t length = std::min(before.size(), FINGERPRINT_BYTES);
    return fingerprint_of(before.substr(0, length), before.substr(before.size() - length));
}

} // namespace alembra
