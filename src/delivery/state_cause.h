#pragma once

#include "platform/file_outcome.h"

#include <cstdint>
#include <string>

namespace alembra {

// Why a folder's state file could not be read or written: named here, worded by the window.
struct StateCause {
    enum Kind {
        system,           // a file call failed: the system's description and error number
        not_a_file,       // the state's path names a folder or another thing that is not a file
        file_too_large,   // the file passes mib, the most a state file is read up to
        state_too_large,  // the state passes mib: too large to be written whole, or appended to and still read
        not_writable,     // the record that would let a full state be appended to could not be written
        empty_file,       // the file holds nothing
        no_first_line,    // the file does not begin with the record every state file begins with
        nothing_readable, // no line of the file is a record
    };
    Kind kind = system;
    std::string error{};   // with system
    int code = 0;          // with system: errno or the Windows code; 0 when the system gave none
    std::uint64_t mib = 0; // with file_too_large and state_too_large
    // With system, when the program refused the file itself (it is not the user's own): why, and the path.
    FileRefusal refusal = FileRefusal::none;
    std::string refused{};
    bool operator==(const StateCause&) const = default;
};

inline StateCause system_cause(std::string error, int code = 0) {
    return {StateCause::system, std::move(error), code};
}
inline StateCause system_cause(const FileOutcome& failure) {
    return {StateCause::system, failure.error, failure.code, 0, failure.refusal, failure.refused};
}

} // namespace alembra
