#include "platform/file_identity.h"
#include "platform/folder_lock.h"
#include "platform/windows_error.h"

#include <windows.h>

#include <cwchar>
#include <iterator>

namespace alembra {

using windows::describe_error;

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
    if (!mutex) return {failed, describe_error(GetLastError())};
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return {held_elsewhere, {}};
    }
    file_.reset(mutex);
    return {acquired, {}};
}

} // namespace alembra
