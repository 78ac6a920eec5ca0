#pragma once

#include <algorithm>
#include <string_view>

namespace alembra {

// Whether a token (trimmed, UTF-8) can travel in the request header. API tokens are printable ASCII: a control
// character (line break, tab, NUL, DEL...) would end the header early or be refused, and any other character
// would go out as raw UTF-8 bytes that the service cannot take for a token.
inline bool token_fits_in_header(std::string_view token) {
    return std::all_of(token.begin(), token.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 && byte < 0x7f;
    });
}

} // namespace alembra
