#pragma once

#include <string>
#include <string_view>

namespace alembra {

// Activity-log lines are made of a fixed text and a value or two; one allocation for the whole line.
inline std::string join(std::string_view a, std::string_view b, std::string_view c = {}) {
    std::string text;
    text.reserve(a.size() + b.size() + c.size());
    return text.append(a).append(b).append(c);
}

} // namespace alembra
