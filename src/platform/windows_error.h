#pragma once

// Windows only: what the platform's Windows files share.

#include "platform/file_outcome.h"

#include <string>

namespace alembra::windows {

// The system's own text for an error code, in the user's language, as UTF-8. (code is a DWORD.)
std::string describe_error(unsigned long code);
// A failure with the description and number of code, or of GetLastError().
FileOutcome failed_with(unsigned long code);
FileOutcome failed_with_last_error();
template <class T> FileResult<T> failed_result_with_last_error() {
    return failed_result<T>(failed_with_last_error());
}

// A file that was deleted while someone (we, or the game) still has it open lingers under its name until the last
// handle closes; opening it then fails with "access denied", which only the NT status tells from a real denial.
bool last_error_was_delete_pending();

inline constexpr unsigned long SHARE_ALL = 0x7; // FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE

} // namespace alembra::windows
