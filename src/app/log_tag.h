#pragma once

namespace alembra {

// Colour class of an activity-log line; `normal` takes the log's ordinary text colour.
enum class LogTag { normal, gold, green, red, muted };

} // namespace alembra
