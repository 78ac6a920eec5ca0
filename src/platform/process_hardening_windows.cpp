#include "platform/process_hardening.h"

#include <windows.h>

#include <aclapi.h>

#include <memory>
#include <string>

namespace alembra {

namespace {

void note_failure(HardeningOutcome& outcome, const char* step, DWORD code) {
    outcome.ok = false;
    if (!outcome.error.empty()) outcome.error += "; ";
    outcome.error += std::string(step) + ": error " + std::to_string(code);
}

// A crash ends the process here, before Windows Error Reporting would write a dump of its memory. What bypasses
// this filter (a fail-fast, a stack cookie found broken) still reaches WER; whether WER keeps a dump then is the
// machine's policy (LocalDumps), which a program cannot turn off for itself.
LONG WINAPI end_without_dump(EXCEPTION_POINTERS* exception) {
    TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

struct LocalFreeDeleter {
    void operator()(void* memory) const { LocalFree(memory); }
};

// Others of the same user get only what lets them see that the process runs and end it: no reading or writing of
// its memory, no thread injected, no duplicated handles (as KeePassXC sets it). The process's owner may still change
// this list and then open it fully, and an administrator with SeDebugPrivilege ignores it: it keeps out tools and
// programs that read another process's memory in passing, not a determined program of the same user.
DWORD narrow_access_to_process() {
    HANDLE token_handle = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token_handle)) return GetLastError();
    const std::unique_ptr<void, decltype(&CloseHandle)> token(token_handle, &CloseHandle);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0) return GetLastError();
    const auto user = std::make_unique<unsigned char[]>(size);
    if (!GetTokenInformation(token.get(), TokenUser, user.get(), size, &size)) return GetLastError();
    PSID user_sid = reinterpret_cast<TOKEN_USER*>(user.get())->User.Sid;

    unsigned char system_sid[SECURITY_MAX_SID_SIZE];
    DWORD system_size = sizeof(system_sid);
    if (!CreateWellKnownSid(WinLocalSystemSid, nullptr, system_sid, &system_size)) return GetLastError();

    EXPLICIT_ACCESS_W entries[2] = {};
    entries[0].grfAccessPermissions = PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE;
    entries[0].grfAccessMode = SET_ACCESS;
    entries[0].Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entries[0].Trustee.TrusteeType = TRUSTEE_IS_USER;
    entries[0].Trustee.ptstrName = static_cast<LPWSTR>(user_sid);
    entries[1].grfAccessPermissions = PROCESS_ALL_ACCESS;
    entries[1].grfAccessMode = SET_ACCESS;
    entries[1].Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entries[1].Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    entries[1].Trustee.ptstrName = reinterpret_cast<LPWSTR>(system_sid);
    PACL list = nullptr;
    if (const DWORD made = SetEntriesInAclW(2, entries, nullptr, &list); made != ERROR_SUCCESS) return made;
    const std::unique_ptr<ACL, LocalFreeDeleter> owned_list(list);
    // PROTECTED: nothing inherited from the user's default list is added back.
    return SetSecurityInfo(GetCurrentProcess(), SE_KERNEL_OBJECT,
                           DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                           owned_list.get(), nullptr);
}

} // namespace

// Windows has no core limit and no "not dumpable" flag: a crash dump is written by Windows Error Reporting, and
// memory is read by whoever may open the process with PROCESS_VM_READ. So: no error dialog for a crash (it would
// also hold the process, and its memory, until answered), a crash ends the process before WER, and the process's
// access list lets others of the user no further than seeing and ending it. Process mitigation policies are left
// alone: blocking extension points would also keep out the hooks screen readers rely on, and the image policies
// guard against loading code, not against reading memory.
HardeningOutcome harden_process() {
    HardeningOutcome outcome;
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(end_without_dump);
    if (const DWORD narrowed = narrow_access_to_process(); narrowed != ERROR_SUCCESS)
        note_failure(outcome, "SetSecurityInfo", narrowed);
    return outcome;
}

} // namespace alembra
