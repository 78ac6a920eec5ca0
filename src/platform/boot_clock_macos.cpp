// macOS tells when it started, to the microsecond, which names the boot.
#include "platform/boot_clock.h"

#include <sys/sysctl.h>
#include <sys/time.h>

namespace alembra {

std::string boot_session() {
    struct timeval booted {};
    std::size_t size = sizeof booted;
    int name[2] = {CTL_KERN, KERN_BOOTTIME};
    if (::sysctl(name, 2, &booted, &size, nullptr, 0) != 0) return {};
    return std::to_string(booted.tv_sec) + "." + std::to_string(booted.tv_usec);
}

} // namespace alembra
