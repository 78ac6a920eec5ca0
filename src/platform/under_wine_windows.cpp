/*
 * Recognises Wine by an export that its ntdll.dll adds to Windows' own.
 */
#include "platform/under_wine.h"

#include <windows.h>

namespace alembra {

bool under_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

} // namespace alembra
