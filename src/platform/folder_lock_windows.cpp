#include "platform/folder_lock.h"
#include "platform/windows_error.h"

#include <windows.h>

namespace alembra {

// The lock file opened with no sharing at all: while this handle is open nobody can open the file again, from any
// session, and Windows closes the handle when the process holding it dies. A link (a reparse point) in the file's
// place is opened as itself, never followed.
FolderLock::Attempt FolderLock::acquire(const std::filesystem::path& lock_file) {
    release();
    HANDLE file = CreateFileW(lock_file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_SHARING_VIOLATION) return {held_elsewhere};
        return {failed, {false, windows::describe_error(code), static_cast<int>(code)}};
    }
    file_.reset(file);
    return {acquired};
}

} // namespace alembra
