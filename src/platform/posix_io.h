#pragma once

// POSIX only: what the platform's POSIX files share.

#include "platform/file_identity.h"
#include "platform/file_outcome.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace alembra::posix {

std::string describe_errno();
// A failure with errno's description and number.
FileOutcome failed_with_errno();
template <class T> FileResult<T> failed_result_with_errno() {
    return failed_result<T>(failed_with_errno());
}
// A failure of the system's kind code (an errno value) that no call set.
FileOutcome failed_with(int code);

FileIdentity identity_of(const struct stat& info);

// The end of path's chain of links (path itself when it is no link), each of which must be the user's own:
// another user's link is never followed (EPERM).
FileResult<std::filesystem::path> end_of_own_links(const std::filesystem::path& path);

// Writes all of content to fd, however many writes that takes; false, with errno set, when one fails.
bool write_all(int fd, std::string_view content);

} // namespace alembra::posix
