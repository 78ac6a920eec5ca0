#pragma once

#include "journal/log_tag.h"

#include <string_view>

namespace alembra {

// The tag's name as the log's reports and the tests spell it.
constexpr std::string_view tag_name(LogTag tag) {
    switch (tag) {
    case LogTag::gold:
        return "gold";
    case LogTag::green:
        return "green";
    case LogTag::red:
        return "red";
    case LogTag::muted:
        return "muted";
    case LogTag::normal:
        break;
    }
    return "";
}

} // namespace alembra
