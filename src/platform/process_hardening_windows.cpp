#include "platform/process_hardening.h"

#include <windows.h>

namespace alembra {

namespace {

// A crash ends the process here, before Windows Error Reporting would write a dump of its memory. What bypasses
// this filter (a fail-fast, a stack cookie found broken) still reaches WER; whether WER keeps a dump then is the
// machine's policy (LocalDumps), which a program cannot turn off for itself.
LONG WINAPI end_without_dump(EXCEPTION_POINTERS* exception) {
    TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

} // namespace

// Windows has no core limit and no "not dumpable" flag: a crash dump is written by Windows Error Reporting, and
// memory is read by whoever may open the process with PROCESS_VM_READ, which every process of the same user may.
// What can be done is done: no error dialog for a crash (it would also hold the process, and its memory, until
// answered), and a crash ends the process before WER. Two counterparts are left out on purpose:
// - An access list on the process that lets others only see and end it (as KeePassXC sets it) keeps UI Automation
//   clients, and so screen readers, from reaching the window (under Wine UiaNodeFromHandle then gives no element),
//   and the process's owner may change that list back at any time: it would cost the players who need a screen
//   reader and stop no program of the same user that means to read the memory.
// - Process mitigation policies guard against loading code, not against reading memory, and blocking extension
//   points would also keep out the hooks screen readers rely on.
HardeningOutcome harden_process() {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(end_without_dump);
    if ((GetErrorMode() & SEM_NOGPFAULTERRORBOX) == 0) return {false, "SetErrorMode: not taken"};
    return {};
}

} // namespace alembra
