#pragma once

#include <string>

namespace alembra {

// text count times over, for texts of many characters that are not one byte each.
inline std::string times(int count, const std::string& text) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}

} // namespace alembra
