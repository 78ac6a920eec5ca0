#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

// Whether this Windows program runs under Wine rather than Windows: for the few checks where Wine differs.
inline bool running_under_wine() {
#ifdef _WIN32
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}
