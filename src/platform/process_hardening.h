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
// do, as far as each system allows: no core dump (Linux, macOS), no tracing or reading of the memory by another
// process of the user (Linux), no crash dialog and no crash dump by Windows Error Reporting (Windows, where other
// processes of the user can still read the memory: process_hardening_windows.cpp says why). Called first in main(),
// before any thread starts and before the token is read. Whatever one step cannot do, the others are still done.
HardeningOutcome harden_process();

} // namespace alembra
