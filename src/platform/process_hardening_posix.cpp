#include "platform/process_hardening.h"

#include <sys/resource.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <cstring>

namespace alembra {

namespace {

void note_failure(HardeningOutcome& outcome, const char* step) {
    outcome.ok = false;
    if (!outcome.error.empty()) outcome.error += "; ";
    outcome.error += std::string(step) + ": " + std::strerror(errno);
}

} // namespace

HardeningOutcome harden_process() {
    HardeningOutcome outcome;
#ifdef __linux__
    // Not dumpable: no core file, and another process of the same user may neither attach (ptrace, gdb, gcore) nor
    // read /proc/<pid>/mem or environ; only root with CAP_SYS_PTRACE still can.
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) note_failure(outcome, "PR_SET_DUMPABLE");
#endif
    // No core file, whatever the system's crash handler asks for; the hard limit too, so nothing in the process
    // raises it again. On macOS this is what is done: ptrace(PT_DENY_ATTACH) ends the process at once when it is
    // already traced and is undone by anyone who patches the call; a signed program with the hardened runtime and
    // without the get-task-allow entitlement already refuses other processes' task ports, which is the sound form.
    const rlimit no_core{0, 0};
    if (::setrlimit(RLIMIT_CORE, &no_core) != 0) note_failure(outcome, "RLIMIT_CORE");
    return outcome;
}

} // namespace alembra
