#pragma once

#include "app/log_tag.h"
#include "worker/run_event.h"

#include <cstdint>
#include <optional>
#include <string>

namespace alembra {

// How one event of a run shows in the window: a line in the activity log, which always shows, and what it changes
// beside it, which only the current run may change.
struct Presentation {
    struct Line {
        std::string text{};
        LogTag tag = LogTag::normal;
        bool operator==(const Line&) const = default;
    };
    struct Status {
        std::string text{};
        std::string colour{};
        bool operator==(const Status&) const = default;
    };
    std::optional<Line> line{};
    std::optional<Status> status{};
    bool listening = false;                      // the progress bar stops
    std::optional<std::uint64_t> queue_length{}; // how many wait to be sent again, shown beside the status
    bool operator==(const Presentation&) const = default;
};

Presentation present(const RunEvent& event);

} // namespace alembra
