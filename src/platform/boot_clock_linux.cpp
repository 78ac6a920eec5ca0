// Linux names its boot in /proc.
#include "platform/boot_clock.h"
#include "platform/file_io.h"

#include <optional>

namespace alembra {

std::string boot_session() {
    const std::optional<std::string> id = read_small_regular_file("/proc/sys/kernel/random/boot_id", 64);
    if (!id) return {};
    std::string text = *id;
    // The kernel ends the id with a newline, which is no part of it; text of nothing else ends
    // empty, like a failed read.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

} // namespace alembra
