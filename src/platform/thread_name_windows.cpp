#include "platform/thread_name.h"

#include <windows.h>

#include <string>

namespace alembra {

namespace {

using SetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PCWSTR);

} // namespace

void name_this_thread(std::string_view name) {
    // SetThreadDescription came with Windows 10 1607; looked up at run time so that older systems start too.
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (!kernel) return;
    const auto describe = reinterpret_cast<SetThreadDescriptionFunction>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
    if (!describe) return;
    const int length = MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), wide.data(), length);
    describe(GetCurrentThread(), wide.c_str());
}

} // namespace alembra
