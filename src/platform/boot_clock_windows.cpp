#include "platform/boot_clock.h"

#include <windows.h>

#include <cstdint>

namespace alembra {

std::string boot_session() {
    // The system counts its boots: KUSER_SHARED_DATA.BootId (ntddk.h), in the page every process sees read-only at
    // 0x7FFE0000, set once at boot and never changed by the clock. Where it is 0 (Wine), the start of the system to
    // the minute, the clock less the time since the start, is the best there is: a clock set meanwhile can make
    // one boot look like two, which only costs the care taken after a power cut.
    constexpr std::uintptr_t USER_SHARED_DATA = 0x7FFE0000;
    constexpr std::uintptr_t BOOT_ID_OFFSET = 0x2C4;
    const ULONG boot_id = *reinterpret_cast<const volatile ULONG*>(USER_SHARED_DATA + BOOT_ID_OFFSET);
    if (boot_id != 0) return "boot-" + std::to_string(boot_id);
    const std::uint64_t since_start_ms = GetTickCount64();
    const std::time_t now = std::time(nullptr);
    const long long started_minute = (static_cast<long long>(now) - static_cast<long long>(since_start_ms / 1000)) / 60;
    return std::to_string(started_minute);
}

std::tm local_time_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_s(&local, &now);
    return local;
}

} // namespace alembra
