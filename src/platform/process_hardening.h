#pragma once

#include <string>

namespace alembra {

// What harden_process did not manage, as the system described it.
struct HardeningOutcome {
    bool ok = true;
    std::string error; // when !ok: each step that failed, with the system's reason
    explicit operator bool() const { return ok; }
};

// Keeps the token in this process's memory from others of the same user and from crash files, as password managers
// do: no core dump (Linux, macOS), no tracing or reading of the memory by another process of the user (Linux), no
// crash dump and only a narrow handle on the process for others (Windows). Called first in main(), before any
// thread starts and before the token is read. Whatever one step cannot do, the others are still done.
HardeningOutcome harden_process();

} // namespace alembra
