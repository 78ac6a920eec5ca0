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
    std::optional<Line> next_line{}; // shown right after line
    std::optional<Status> status{};
    bool listening = false;                      // the progress bar stops
    std::optional<std::uint64_t> queue_length{}; // how many wait to be sent again, shown beside the status
    bool operator==(const Presentation&) const = default;
};

Presentation present(const RunEvent& event);

// Lines that can come by the thousand (a journal full of lines that look like gatherings): repeats of one kind
// within a short while show as one line. Nullopt: an event whose every line shows (a gathering stored, above all).
enum class RepeatKind { line_ignored, line_too_long };
std::optional<RepeatKind> repeat_kind(const RunEvent& event);

// The line that stands for times more lines like last.
Presentation::Line repeated_line(const Presentation::Line& last, std::uint64_t times);

} // namespace alembra
