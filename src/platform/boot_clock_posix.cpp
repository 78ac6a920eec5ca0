/*
 * Gives local calendar time through localtime_r, which fills our own tm, not shared static
 * storage.
 */
#include "platform/boot_clock.h"

#include <ctime>

namespace alembra {

std::tm local_time_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

} // namespace alembra
