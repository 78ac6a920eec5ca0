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

std::optional<Fingerprint> fingerprint_in_file(ReadOnlyFile& file, std::uint64_t offset) {
    const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(offset, FINGERPRINT_BYTES));
    char head[FINGERPRINT_BYTES], tail[FINGERPRINT_BYTES];
    const FileResult<std::size_t> got_head = file.read_at(0, head, length);
    const FileResult<std::size_t> got_tail = file.read_at(offset - length, tail, length);
    if (!got_head || !got_tail || got_head.value != length || got_tail.value != length) return std::nullopt;
    return fingerprint_of(std::string_view(head, length), std::string_view(tail, length));
}

} // namespace alembra
