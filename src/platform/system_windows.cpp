// What Windows tells of the program, the boot and the clock.
#include "platform/boot_clock.h"
#include "platform/program_paths.h"

#include <windows.h>

#include <cstdint>
#include <ctime>
#include <string>

namespace alembra {

std::filesystem::path executable_path() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return std::filesystem::path(path);
        }
        path.resize(path.size() * 2); // cut short: a longer path than the buffer
    }
}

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

const std::string& system_ca_bundle() {
    static const std::string schannel_uses_the_certificate_store;
    return schannel_uses_the_certificate_store;
}

std::tm local_time_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_s(&local, &now);
    return local;
}

} // namespace alembra
