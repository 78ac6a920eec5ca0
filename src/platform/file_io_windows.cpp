#include "platform/file_io.h"
#include "platform/windows_error.h"

#include <windows.h>

#include <string>
#include <string_view>

namespace alembra {

using windows::failed_with;
using windows::failed_with_last_error;
using windows::SHARE_ALL;

namespace {

FileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& data) {
    return {data.dwVolumeSerialNumber,
            (static_cast<std::uint64_t>(data.nFileIndexHigh) << 32) | static_cast<std::uint64_t>(data.nFileIndexLow)};
}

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
            (code == ERROR_ACCESS_DENIED && windows::last_error_was_delete_pending()))
            return {}; // missing
        return failed_result<PathInfo>(failed_with(code));
    }
    BY_HANDLE_FILE_INFORMATION data{};
    if (!GetFileInformationByHandle(handle.get(), &data)) return windows::failed_result_with_last_error<PathInfo>();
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

FileOutcome ReadOnlyFile::open(const std::filesystem::path& path) {
    close();
    // Share everything: the game keeps appending, and may rename or delete the file while we read it.
    HANDLE h =
        CreateFileW(path.c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return failed_with_last_error();
    file_.reset(h);
    // What was opened is examined, not the path: a device or a pipe in the file's place would be read for ever.
    if (GetFileType(h) != FILE_TYPE_DISK) {
        close();
        return not_a_regular_file();
    }
    return {};
}

FileResult<std::uint64_t> ReadOnlyFile::size() const {
    LARGE_INTEGER value{};
    if (!GetFileSizeEx(file_.get(), &value)) return windows::failed_result_with_last_error<std::uint64_t>();
    return {true, {}, static_cast<std::uint64_t>(value.QuadPart)};
}

FileResult<FileIdentity> ReadOnlyFile::identity() const {
    BY_HANDLE_FILE_INFORMATION data{};
    if (!GetFileInformationByHandle(file_.get(), &data)) return windows::failed_result_with_last_error<FileIdentity>();
    return {true, {}, identity_of(data)};
}

// Not asked of Windows: an NTFS file index carries the sequence number of its record, which a new file given the same
// record changes, so the identity alone tells a new file from the old one; and the creation time that Wine reports
// for a file on a Unix file system moves with its every write, which would take each grown file for a new one.
std::optional<std::uint64_t> ReadOnlyFile::born() const {
    return std::nullopt;
}

// Sparse files are rare on NTFS and their holes cost only reading zeros; the file is read plainly.
FileResult<std::uint64_t> ReadOnlyFile::skip_hole() {
    return {true, {}, 0};
}

FileOutcome ReadOnlyFile::seek(std::uint64_t offset) {
    LARGE_INTEGER target{};
    target.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(file_.get(), target, nullptr, FILE_BEGIN)) return failed_with_last_error();
    return {};
}

FileResult<std::size_t> ReadOnlyFile::read(char* buffer, std::size_t capacity) {
    DWORD got = 0;
    const DWORD wanted = capacity > 0x7fffffff ? 0x7fffffff : static_cast<DWORD>(capacity);
    if (!ReadFile(file_.get(), buffer, wanted, &got, nullptr))
        return windows::failed_result_with_last_error<std::size_t>();
    return {true, {}, got};
}

FileResult<std::size_t> ReadOnlyFile::read_at(std::uint64_t offset, char* buffer, std::size_t capacity) {
    // A read at an offset moves a synchronous handle's position: it is put back where it was.
    const HANDLE handle = file_.get();
    LARGE_INTEGER position{};
    if (!SetFilePointerEx(handle, LARGE_INTEGER{}, &position, FILE_CURRENT))
        return windows::failed_result_with_last_error<std::size_t>();
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const DWORD wanted = capacity > 0x7fffffff ? 0x7fffffff : static_cast<DWORD>(capacity);
    const bool read = ReadFile(handle, buffer, wanted, &got, &at) || GetLastError() == ERROR_HANDLE_EOF;
    const DWORD read_error = read ? 0 : GetLastError();
    if (!SetFilePointerEx(handle, position, nullptr, FILE_BEGIN))
        return windows::failed_result_with_last_error<std::size_t>();
    if (!read) return failed_result<std::size_t>(failed_with(read_error));
    return {true, {}, got};
}

FileOutcome AppendOnlyFile::open(const std::filesystem::path& path) {
    close();
    HANDLE file =
        CreateFileW(path.c_str(), FILE_APPEND_DATA, SHARE_ALL, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return failed_with_last_error();
    file_.reset(file);
    return {};
}

FileOutcome AppendOnlyFile::append(std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
        DWORD wrote = 0;
        if (!WriteFile(file_.get(), bytes.data(), chunk, &wrote, nullptr) || wrote == 0)
            return failed_with_last_error();
        bytes.remove_prefix(wrote);
    }
    return {};
}

FileOutcome AppendOnlyFile::flush() {
    if (!FlushFileBuffers(file_.get())) return failed_with_last_error();
    return {};
}

FileResult<FileIdentity> AppendOnlyFile::identity() const {
    BY_HANDLE_FILE_INFORMATION data{};
    if (!GetFileInformationByHandle(file_.get(), &data)) return windows::failed_result_with_last_error<FileIdentity>();
    return {true, {}, identity_of(data)};
}

} // namespace alembra
