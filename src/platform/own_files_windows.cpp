#include "platform/own_files.h"
#include "platform/utf8_path.h"
#include "platform/windows_error.h"

#include <windows.h>

namespace alembra {

FileOutcome refused_file(const std::filesystem::path& path, FileRefusal why) {
    const std::string shown = utf8_from_path(path);
    return {false, shown + ": " + windows::describe_error(ERROR_ACCESS_DENIED), ERROR_ACCESS_DENIED, why, shown};
}

// On Windows the user's profile folders (where the program keeps its data) are open only to the user, the system
// and the administrators, whose access lists another user cannot change; and who owns a file says little there (an
// installer or an archive unpacked by an administrator leaves files owned by the Administrators group). The access
// lists the system gives are trusted as they are.

FileOutcome check_own_path(const std::filesystem::path&) {
    return {};
}

FileOutcome check_own_file(const std::filesystem::path&) {
    return {};
}

FileOutcome make_file_private(const std::filesystem::path&) {
    return {}; // the file takes its folder's access list: in the program's folder, as the player set it
}

} // namespace alembra
