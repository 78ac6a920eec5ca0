#include "platform/posix_differences.h"

namespace alembra::posix {

// APFS answers SEEK_DATA for whole files only; reading plainly is the sound choice there.
std::optional<std::uint64_t> next_data(int, std::uint64_t) {
    return std::nullopt;
}

} // namespace alembra::posix
