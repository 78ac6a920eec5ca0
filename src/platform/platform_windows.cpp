#include "platform/not_regular_text.h"
#include "platform/platform.h"

#include <windows.h>

#include <algorithm>
#include <ctime>
#include <cwchar>
#include <string>
#include <string_view>
#include <utility>

namespace alembra {

namespace {

// The system has no words of its own for this one.

std::string utf8_from_wide(const wchar_t* text, int length) {
    if (length <= 0) return {};
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), bytes, nullptr, nullptr);
    return out;
}

// The system's own text for code, in the user's language, as UTF-8: the ANSI variant would hand back an Italian
// "è" in the legacy code page, which is not UTF-8.
std::string describe_error(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string description = length ? utf8_from_wide(text, static_cast<int>(length)) : std::string();
    LocalFree(text);
    while (!description.empty() && (description.back() == '\n' || description.back() == '\r' ||
                                    description.back() == ' ' || description.back() == '.'))
        description.pop_back();
    return description.empty() ? "error " + std::to_string(code) : description;
}

std::string describe_last_error() {
    return describe_error(GetLastError());
}

// A file that was deleted while someone (we, or the game) still has it open lingers under its name until the last
// handle closes; opening it then fails with "access denied", which only the NT status tells from a real denial.
bool last_error_was_delete_pending() {
    using GetLastNtStatus = LONG(WINAPI*)();
    static const auto get_last_nt_status = reinterpret_cast<GetLastNtStatus>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetLastNtStatus")));
    constexpr LONG STATUS_DELETE_PENDING_CODE = static_cast<LONG>(0xC0000056);
    return get_last_nt_status && get_last_nt_status() == STATUS_DELETE_PENDING_CODE;
}

FileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& data) {
    return {data.dwVolumeSerialNumber,
            (static_cast<std::uint64_t>(data.nFileIndexHigh) << 32) | static_cast<std::uint64_t>(data.nFileIndexLow)};
}

// Closes a handle when it goes out of scope.
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

} // namespace

bool ScopedFileHandle::valid() const {
    return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE;
}

void ScopedFileHandle::reset(FileHandle handle) {
    if (valid()) CloseHandle(handle_);
    handle_ = handle;
}

FileResult<PathInfo> examine_path(const std::filesystem::path& path) {
    PathInfo info;
    // Attributes only, shared with everyone, so that looking never gets in the game's way; backup semantics let
    // a directory be opened too.
    const ScopedFileHandle handle(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING,
                                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle.valid()) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
            (code == ERROR_ACCESS_DENIED && last_error_was_delete_pending()))
            return {}; // missing
        return {false, describe_error(code)};
    }
    BY_HANDLE_FILE_INFORMATION data{};
    if (!GetFileInformationByHandle(handle.get(), &data)) return {false, describe_last_error()};
    info.identity = identity_of(data);
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        info.kind = PathInfo::other;
    } else {
        info.kind = PathInfo::file;
        info.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        info.modified = (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                        data.ftLastWriteTime.dwLowDateTime;
    }
    return {true, {}, info};
}

FileOutcome remove_durably(const std::filesystem::path& path) {
    // Windows flushes a folder only through its volume, which takes administrator rights: a removal that a power
    // cut undoes is for the caller to survive (the delivery state records which legacy file it took over).
    if (!DeleteFileW(path.c_str())) {
        const DWORD code = GetLastError();
        if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) return {false, describe_error(code)};
    }
    return {};
}

FileOutcome ReadOnlyFile::open(const std::filesystem::path& path) {
    close();
    // Share everything: the game keeps appending, and may rename or delete the file while we read it.
    HANDLE h =
        CreateFileW(path.c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {false, describe_last_error()};
    file_.reset(h);
    // What was opened is examined, not the path: a device or a pipe in the file's place would be read for ever.
    if (GetFileType(h) != FILE_TYPE_DISK) {
        close();
        return {false, std::string(NOT_A_REGULAR_FILE)};
    }
    return {};
}

FileResult<std::uint64_t> ReadOnlyFile::size() const {
    LARGE_INTEGER value{};
    if (!GetFileSizeEx(file_.get(), &value)) return {false, describe_last_error()};
    return {true, {}, static_cast<std::uint64_t>(value.QuadPart)};
}

FileResult<FileIdentity> ReadOnlyFile::identity() const {
    BY_HANDLE_FILE_INFORMATION data{};
    if (!GetFileInformationByHandle(file_.get(), &data)) return {false, describe_last_error()};
    return {true, {}, identity_of(data)};
}

FileOutcome ReadOnlyFile::seek(std::uint64_t offset) {
    LARGE_INTEGER target{};
    target.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(file_.get(), target, nullptr, FILE_BEGIN)) return {false, describe_last_error()};
    return {};
}

FileResult<std::size_t> ReadOnlyFile::read(char* buffer, std::size_t capacity) {
    DWORD got = 0;
    const DWORD wanted = capacity > 0x7fffffff ? 0x7fffffff : static_cast<DWORD>(capacity);
    if (!ReadFile(file_.get(), buffer, wanted, &got, nullptr)) return {false, describe_last_error()};
    return {true, {}, got};
}

FileResult<std::size_t> ReadOnlyFile::read_at(std::uint64_t offset, char* buffer, std::size_t capacity) {
    // A read at an offset moves a synchronous handle's position: it is put back where it was.
    const HANDLE handle = file_.get();
    LARGE_INTEGER position{};
    if (!SetFilePointerEx(handle, LARGE_INTEGER{}, &position, FILE_CURRENT)) return {false, describe_last_error()};
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const DWORD wanted = capacity > 0x7fffffff ? 0x7fffffff : static_cast<DWORD>(capacity);
    const bool read = ReadFile(handle, buffer, wanted, &got, &at) || GetLastError() == ERROR_HANDLE_EOF;
    const DWORD read_error = read ? 0 : GetLastError();
    if (!SetFilePointerEx(handle, position, nullptr, FILE_BEGIN)) return {false, describe_last_error()};
    if (!read) return {false, describe_error(read_error)};
    return {true, {}, got};
}

void ReadOnlyFile::close() {
    file_.reset();
}

bool ReadOnlyFile::is_open() const {
    return file_.valid();
}

// A named kernel mutex, never waited on: whoever creates the name holds the lock, and Windows destroys the mutex
// when its last handle closes, also when the process holding it dies. "Local\\" is the namespace of the desktop
// session, which another user signed in to the machine does not share.
FolderLock::Attempt FolderLock::acquire(const std::filesystem::path& folder, const std::filesystem::path&) {
    release();
    const FileResult<PathInfo> examined = examine_path(folder);
    if (!examined) return {failed, examined.error};
    const PathInfo& info = examined.value;
    if (info.kind != PathInfo::other)
        return {failed, describe_error(info.kind == PathInfo::missing ? ERROR_PATH_NOT_FOUND : ERROR_DIRECTORY)};
    wchar_t name[96];
    std::swprintf(name, std::size(name), L"Local\\AlembraAgent-folder-%08llx-%016llx",
                  static_cast<unsigned long long>(info.identity.volume),
                  static_cast<unsigned long long>(info.identity.index));
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name);
    if (!mutex) return {failed, describe_last_error()};
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return {held_elsewhere, {}};
    }
    file_.reset(mutex);
    return {acquired, {}};
}

void FolderLock::release() {
    file_.reset();
}

bool FolderLock::held() const {
    return file_.valid();
}

// No modes to choose here: the files and folders the program makes are in the user's profile (its settings and
// data folders), whose permissions let only the user, the system and administrators in, and new ones inherit them.
FileOutcome replace_file_contents(const std::filesystem::path& path, std::string_view content, LinkAtPath link) {
    std::string error;
    std::filesystem::path target = path;
    std::error_code link_error;
    if (link == LinkAtPath::followed && std::filesystem::is_symlink(path, link_error)) {
        target = std::filesystem::weakly_canonical(path, link_error);
        if (link_error) {
            return {false, link_error.message()};
        }
    }
    // A read-only file stays as it is; MoveFileExW would refuse too, but only after the temporary file was written.
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        return {false, describe_error(ERROR_ACCESS_DENIED)};
    }

    std::filesystem::path temporary;
    HANDLE out = INVALID_HANDLE_VALUE;
    for (unsigned attempt = 0; out == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = target;
        temporary += L".tmp-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(attempt);
        out = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (out == INVALID_HANDLE_VALUE && (GetLastError() != ERROR_FILE_EXISTS || attempt == 100)) {
            return {false, describe_last_error()};
        }
    }

    bool written = true;
    {
        const ScopedFileHandle file(out);
        for (std::size_t done = 0; written && done < content.size();) {
            const std::size_t left = content.size() - done;
            const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
            DWORD wrote = 0;
            written = WriteFile(file.get(), content.data() + done, chunk, &wrote, nullptr) && wrote > 0;
            done += wrote;
        }
        written = written && FlushFileBuffers(file.get());
        if (!written) error = describe_last_error();
    }
    if (written &&
        !MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = describe_last_error();
        written = false;
    }
    if (!written) DeleteFileW(temporary.c_str());
    if (!written) return {false, error};
    return {};
}

FileOutcome create_private_folders(const std::filesystem::path& folder) {
    // Private already where the program makes folders: see replace_file_contents.
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return {false, error.message()};
    if (!std::filesystem::is_directory(folder, error)) return {false, describe_error(ERROR_DIRECTORY)};
    return {};
}

FileOutcome AppendOnlyFile::open(const std::filesystem::path& path) {
    close();
    HANDLE file =
        CreateFileW(path.c_str(), FILE_APPEND_DATA, SHARE_ALL, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {false, describe_last_error()};
    file_.reset(file);
    return {};
}

FileOutcome AppendOnlyFile::append(std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
        DWORD wrote = 0;
        if (!WriteFile(file_.get(), bytes.data(), chunk, &wrote, nullptr) || wrote == 0)
            return {false, describe_last_error()};
        bytes.remove_prefix(wrote);
    }
    return {};
}

FileOutcome AppendOnlyFile::flush() {
    if (!FlushFileBuffers(file_.get())) return {false, describe_last_error()};
    return {};
}

void AppendOnlyFile::close() {
    file_.reset();
}

bool AppendOnlyFile::is_open() const {
    return file_.valid();
}

std::optional<std::string> read_small_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
    const ScopedFileHandle file(
        CreateFileW(path.c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid() || GetFileType(file.get()) != FILE_TYPE_DISK) return std::nullopt;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size) || size.QuadPart < 0 ||
        static_cast<unsigned long long>(size.QuadPart) > max_bytes)
        return std::nullopt;

    std::string content(max_bytes + 1, '\0');
    std::size_t length = 0;
    while (length < content.size()) {
        DWORD got = 0;
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(content.size() - length, 1 << 20));
        if (!ReadFile(file.get(), content.data() + length, wanted, &got, nullptr)) return std::nullopt;
        if (got == 0) break;
        length += got;
    }
    if (length > max_bytes) return std::nullopt;
    content.resize(length);
    return content;
}

std::filesystem::path executable_path() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return std::filesystem::path(path);
        }
        path.resize(path.size() * 2); // cut short: a longer path than the buffer
    }
}

std::string boot_session() {
    // The system counts its boots: KUSER_SHARED_DATA.BootId (ntddk.h), in the page every process sees read-only at
    // 0x7FFE0000, set once at boot and never changed by the clock. Where it is 0 (Wine), the start of the system to
    // the minute, the clock less the time since the start, is the best there is: a clock set meanwhile can make
    // one boot look like two, which only costs the care taken after a power cut.
    constexpr std::uintptr_t USER_SHARED_DATA = 0x7FFE0000;
    constexpr std::uintptr_t BOOT_ID_OFFSET = 0x2C4;
    const ULONG boot_id = *reinterpret_cast<const volatile ULONG*>(USER_SHARED_DATA + BOOT_ID_OFFSET);
    if (boot_id != 0) return "boot-" + std::to_string(boot_id);
    const std::uint64_t since_start_ms = GetTickCount64();
    const std::time_t now = std::time(nullptr);
    const long long started_minute = (static_cast<long long>(now) - static_cast<long long>(since_start_ms / 1000)) / 60;
    return std::to_string(started_minute);
}

const std::string& system_ca_bundle() {
    static const std::string schannel_uses_the_certificate_store;
    return schannel_uses_the_certificate_store;
}

std::tm local_time_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_s(&local, &now);
    return local;
}

} // namespace alembra
