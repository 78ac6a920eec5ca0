#pragma once

#include "collect/reagent_event.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace alembra {

// The game's collected-reagent line, searched anywhere in a journal line. The matcher below is written by hand
// and runs in linear time, but agrees with this pattern as Python's re reads it: \d is any Unicode decimal digit,
// \s any Unicode whitespace, . anything but a line break.
inline constexpr std::string_view REAGENT_RE =
    R"(\[(\d{2}/\d{2}/\d{4} \d{2}:\d{2})\]\s+Sistema: Hai raccolto : (\d+) (.+))";

// The leftmost match: the date and time as numbers, the other two captures as views into the searched line.
struct ReagentMatch {
    int month = 0, day = 0, year = 0, hour = 0, minute = 0;
    std::string_view quantity; // one or more digits
    std::string_view name;     // the rest of the line, untrimmed, not empty
};

// line: one journal line without its line break, valid UTF-8.
std::optional<ReagentMatch> search_reagent_line(std::string_view line);

// What a journal line gives.
struct LineRecognition {
    enum Kind { no_match, gathering, invalid };
    Kind kind = no_match;
    ReagentEvent event; // with gathering: the gathering as it is sent
};

// A match whose date and time are not a calendar value, or whose quantity does not fit 64 bits, is invalid.
LineRecognition recognise_line(std::string_view line);

} // namespace alembra
