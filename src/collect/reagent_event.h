#pragma once

#include <cstdint>
#include <string>

namespace alembra {

// One gathering read from the journal.
struct ReagentEvent {
    std::string timestamp; // local time, "YYYY-MM-DDTHH:MM:00", no zone
    std::string reagent;   // trimmed, valid UTF-8, may be empty
    std::uint64_t quantity = 0;

    bool operator==(const ReagentEvent&) const = default;
};

} // namespace alembra
