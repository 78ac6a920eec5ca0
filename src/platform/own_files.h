#pragma once

// Whether files and folders are the user's own, before the program trusts what they hold: as OpenSSH does with the
// files of an account (StrictModes), a file another user made, or may change, is not used.

#include "platform/file_outcome.h"

#include <filesystem>

namespace alembra {

// The failure that tells why path was refused.
FileOutcome refused_file(const std::filesystem::path& path, FileRefusal why);

// path and every folder on the way to it: each belongs to the user (a folder also to the system's administrator)
// and no other user may write it; a folder others may write is fine only when it keeps each one's entries its own
// (the sticky bit, as /tmp). The part of path that does not exist yet is not looked at. Refused, naming the
// first one that is not, or failed with the system's description when it cannot be looked at.
FileOutcome check_own_path(const std::filesystem::path& path);

// The same for the file alone (the folder it lies in is not looked at); a missing file is fine.
FileOutcome check_own_file(const std::filesystem::path& file);

// The file made readable and writable by the user alone, when it is a file of the user's; a missing file is fine.
FileOutcome make_file_private(const std::filesystem::path& file);

} // namespace alembra
