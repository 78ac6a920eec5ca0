#pragma once

#include <string_view>

namespace alembra {

// What is said, as the system's own error texts are, of a path that holds neither a regular file nor a folder: a
// FIFO, a device, a socket (or a link to one). The system has no text of its own for that.
inline constexpr std::string_view NOT_A_REGULAR_FILE = "non è un file regolare";

} // namespace alembra
