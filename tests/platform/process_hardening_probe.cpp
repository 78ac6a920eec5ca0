// Started by process_hardening_test: hardens itself as the agent does first thing, then writes what the system
// says of it to the file named by its argument.
#include "platform/process_hardening.h"

#include <fstream>

#ifdef _WIN32
#include <windows.h>
#endif
#ifdef __linux__
#include <sys/prctl.h>
#include <sys/resource.h>
#endif

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const alembra::HardeningOutcome outcome = alembra::harden_process();
    std::ofstream report(argv[1]);
    report << (outcome ? "hardened" : "failed: " + outcome.error) << "\n";
#ifdef __linux__
    rlimit core{};
    getrlimit(RLIMIT_CORE, &core);
    report << "dumpable " << prctl(PR_GET_DUMPABLE) << "\n"
           << "core " << core.rlim_cur << " " << core.rlim_max << "\n";
#endif
#ifdef _WIN32
    report << "no fault dialog " << ((GetErrorMode() & SEM_NOGPFAULTERRORBOX) != 0) << "\n";
#endif
    return outcome ? 0 : 1;
}
