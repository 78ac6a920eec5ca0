/*
 * Turns Windows error codes into UTF-8 text, a FileOutcome or a FileCause. The functions that take
 * no code read what the thread's latest failure left behind, so they must be called right after
 * it, before another system call replaces it.
 */
#include "platform/windows_error.h"

#include <windows.h>

namespace alembra {

// The header spells the flags as a number and so does without windows.h; this stops the build if
// the two ever differ.
static_assert(windows::SHARE_ALL == (FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE));

namespace {

// length leaves out the terminating zero, so none ends up in the result.
std::string utf8_from_wide(const wchar_t* text, int length) {
    if (length <= 0) return {};
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), bytes, nullptr, nullptr);
    return out;
}

} // namespace

namespace windows {

// The ANSI variant would hand back an Italian "è" in the legacy code page, which is not UTF-8.
std::string describe_error(unsigned long code) {
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string description = length ? utf8_from_wide(text, static_cast<int>(length)) : std::string();
    LocalFree(text);
    while (!description.empty() && (description.back() == '\n' || description.back() == '\r' ||
                                    description.back() == ' ' || description.back() == '.'))
        description.pop_back();
    // A code without a system text still tells its number, such as "error 1234".
    return description.empty() ? "error " + std::to_string(code) : description;
}

FileOutcome failed_with(unsigned long code) {
    return {false, describe_error(code), static_cast<int>(code)};
}

FileOutcome failed_with_last_error() {
    return failed_with(GetLastError());
}

bool last_error_was_delete_pending() {
    using GetLastNtStatus = LONG(WINAPI*)();
    // Looked up on the first call and kept; if the export is not found, the answer is false.
    static const auto get_last_nt_status = reinterpret_cast<GetLastNtStatus>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetLastNtStatus")));
    constexpr LONG STATUS_DELETE_PENDING_CODE = static_cast<LONG>(0xC0000056);
    return get_last_nt_status && get_last_nt_status() == STATUS_DELETE_PENDING_CODE;
}

} // namespace windows

// Takes the number as failed_with stores it, an int, and casts it back to DWORD to compare. A
// sharing violation counts as denied although another open handle, not a permission, causes it.
FileCause cause_of_system_error(int code) {
    switch (static_cast<DWORD>(code)) {
    case 0:
        return FileCause::none;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return FileCause::missing;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_SHARING_VIOLATION:
        return FileCause::denied;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return FileCause::disk_full;
    default:
        return FileCause::other;
    }
}

} // namespace alembra
