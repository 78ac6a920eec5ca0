#pragma once

// Changes to files and folders that are on the disk once the call has worked: they survive a power cut.

#include "platform/file_outcome.h"

#include <filesystem>
#include <string_view>

namespace alembra {

// What replace_file_contents does with a symbolic link at path: writes where the chain of links ends (each link
// the user's own; another user's link is never followed), or replaces the link itself with the file.
enum class LinkAtPath { followed, replaced };

// Replaces the file's content as a whole: written to a temporary file beside it, then renamed over it, so a
// reader finds either the old content or the new one, never a mix. A new file is the user's alone (0600 on POSIX,
// whatever the umask); an existing file keeps its permissions; a file we may not write is left as it was. The new
// content is on the disk when this has worked.
FileOutcome replace_file_contents(const std::filesystem::path& path, std::string_view content,
                                  LinkAtPath link = LinkAtPath::followed);

// Makes folder and every missing folder above it, each open to the user alone (0700 on POSIX); folder itself is
// made so when it is already there and the user's own (not when it is shared, as a sticky folder is), the folders
// above it stay as they are. A link in folder's place is refused (FileRefusal::link), and what it points to is
// left as it is.
FileOutcome create_private_folders(const std::filesystem::path& folder);

// Removes the file at path so that a power cut cannot bring it back: the folder that held it is flushed too. A
// missing file is no failure.
FileOutcome remove_durably(const std::filesystem::path& path);

} // namespace alembra
