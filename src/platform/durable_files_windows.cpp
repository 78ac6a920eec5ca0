#include "platform/durable_files.h"
#include "platform/file_handle.h"
#include "platform/windows_error.h"

#include <windows.h>

#include <string>

namespace alembra {

using windows::failed_with;
using windows::failed_with_last_error;

FileOutcome remove_durably(const std::filesystem::path& path) {
    // Windows flushes a folder only through its volume, which takes administrator rights: a removal that a power
    // cut undoes is for the caller to survive (the delivery state records which legacy file it took over).
    if (!DeleteFileW(path.c_str())) {
        const DWORD code = GetLastError();
        if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) return failed_with(code);
    }
    return {};
}

// No modes to choose here: the files and folders the program makes are in the user's profile (its settings and
// data folders), whose permissions let only the user, the system and administrators in, and new ones inherit them.
FileOutcome replace_file_contents(const std::filesystem::path& path, std::string_view content, LinkAtPath link) {
    FileOutcome failure;
    std::filesystem::path target = path;
    std::error_code link_error;
    if (link == LinkAtPath::followed && std::filesystem::is_symlink(path, link_error)) {
        target = std::filesystem::weakly_canonical(path, link_error);
        if (link_error) {
            return {false, link_error.message(), link_error.value()};
        }
    }
    // A read-only file stays as it is; MoveFileExW would refuse too, but only after the temporary file was written.
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        return failed_with(ERROR_ACCESS_DENIED);
    }

    std::filesystem::path temporary;
    HANDLE out = INVALID_HANDLE_VALUE;
    for (unsigned attempt = 0; out == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = target;
        temporary += L".tmp-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(attempt);
        out = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (out == INVALID_HANDLE_VALUE && (GetLastError() != ERROR_FILE_EXISTS || attempt == 100)) {
            return failed_with_last_error();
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
        if (!written) failure = failed_with_last_error();
    }
    if (written &&
        !MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        failure = failed_with_last_error();
        written = false;
    }
    if (!written) DeleteFileW(temporary.c_str());
    if (!written) return failure;
    return {};
}

FileOutcome create_private_folders(const std::filesystem::path& folder) {
    // Private already where the program makes folders: see replace_file_contents.
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return {false, error.message(), error.value()};
    if (!std::filesystem::is_directory(folder, error)) return failed_with(ERROR_DIRECTORY);
    return {};
}

} // namespace alembra
