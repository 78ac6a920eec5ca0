/*
 * Implements the same read-only file access and local clock on Windows. An object owns at most one
 * handle, with null for none; open gets it, size, seek and read use it, and close or the
 * destructor releases it. Failures come back as false plus a description built from the thread's
 * last error code.
 */
#include "journal/platform.h"

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <utility>

namespace {

std::string describe_last_error() {
    // Taken first, because later system calls may overwrite the thread's error code.
    const DWORD code = GetLastError();
    char* text = nullptr;
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    // When the system has no text for the code, the number stands in, as in "error 5".
    std::string description = length ? std::string(text, length) : "error " + std::to_string(code);
    LocalFree(text);
    // System messages end with a full stop and line break: "Access is denied.\r\n" becomes "Access
    // is denied", ready to stand inside a longer message.
    while (!description.empty() && (description.back() == '\n' || description.back() == '\r' ||
                                    description.back() == ' ' || description.back() == '.'))
        description.pop_back();
    return description;
}

} // namespace

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
}

bool ReadOnlyFile::open(const std::filesystem::path& path, std::string& error) {
    close();
    // Share everything: the game keeps appending, and may rotate or delete the file while we read it.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // CreateFileW signals failure with INVALID_HANDLE_VALUE, not null. Testing it before storing
    // keeps null the one mark of a closed object, which close and is_open rely on.
    if (h == INVALID_HANDLE_VALUE) {
        error = describe_last_error();
        return false;
    }
    handle_ = h;
    return true;
}

bool ReadOnlyFile::size(std::uint64_t& bytes, std::string& error) const {
    LARGE_INTEGER value{};
    if (!GetFileSizeEx(static_cast<HANDLE>(handle_), &value)) {
        error = describe_last_error();
        return false;
    }
    bytes = static_cast<std::uint64_t>(value.QuadPart);
    return true;
}

bool ReadOnlyFile::seek(std::uint64_t offset, std::string& error) {
    LARGE_INTEGER target{};
    target.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(static_cast<HANDLE>(handle_), target, nullptr, FILE_BEGIN)) {
        error = describe_last_error();
        return false;
    }
    return true;
}

bool ReadOnlyFile::read(char* buffer, std::size_t capacity, std::size_t& count, std::string& error) {
    DWORD got = 0;
    // ReadFile takes a 32-bit length, so a larger capacity is capped instead of truncated:
    // 0x100000000 would otherwise become 0. The caller learns from count how much really came.
    const DWORD wanted = capacity > 0x7fffffff ? 0x7fffffff : static_cast<DWORD>(capacity);
    if (!ReadFile(static_cast<HANDLE>(handle_), buffer, wanted, &got, nullptr)) {
        error = describe_last_error();
        return false;
    }
    count = got;
    return true;
}

void ReadOnlyFile::close() {
    if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
}

bool ReadOnlyFile::is_open() const {
    return handle_ != nullptr;
}

std::tm local_time_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_s(&local, &now);
    return local;
}
