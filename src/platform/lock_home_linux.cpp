#include "platform/posix_differences.h"

#include <cstdlib>
#include <unistd.h>

namespace alembra::posix {

std::filesystem::path default_lock_home() {
    // The runtime folder the system gives the user (the user's alone, for this boot), as the desktop's own
    // programs keep their locks and sockets; without one, the user's data folder for the program.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && std::filesystem::path(runtime).is_absolute()) {
        struct stat info {};
        if (::stat(runtime, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
            (info.st_mode & 077) == 0)
            return runtime;
    }
    std::filesystem::path data;
    if (const char* data_home = std::getenv("XDG_DATA_HOME"); data_home != nullptr && *data_home == '/')
        data = data_home;
    else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/')
        data = std::filesystem::path(home) / ".local" / "share";
    return data.empty() ? data : data / "Alembra Agent";
}

} // namespace alembra::posix
