#pragma once

// What a call into the file system gives back: done, or failed with the system's description and its error number.

#include <string>

namespace alembra {

// Why a file call failed, as far as a caller may act on it; other for everything else.
// not_regular: a FIFO, a device or a socket (or a link to one) where a regular file was to be read.
enum class FileCause { none, missing, denied, disk_full, not_regular, other };

// The error number of a file that is not a regular one, which no system gives (errno and Windows' codes are
// positive); the system has no description of its own for that.
inline constexpr int NOT_A_REGULAR_FILE_CODE = -2;

// The cause behind one of the system's error numbers (errno on POSIX, GetLastError's code on Windows).
FileCause cause_of_system_error(int code);

// Why the program itself refused a file or folder that the system would have let it use: it is not the user's
// own, so what it holds cannot be trusted.
enum class FileRefusal {
    none,
    anothers,         // it belongs to another user
    others_may_write, // other users may change it
    link,             // a link lies in its place, where the program follows none
};

// Done, or failed with the system's own description of why.
struct FileOutcome {
    bool ok = true;
    std::string error; // when !ok
    int code = 0;      // when !ok: the system's error number; 0 when the system gave none
    // When the program refused (error then holds the path and the system's words for code, for a caller that
    // shows error as it is): why, and the path refused, UTF-8.
    FileRefusal refusal = FileRefusal::none;
    std::string refused{};
    explicit operator bool() const { return ok; }
    FileCause cause() const;
};

inline FileCause cause_of(bool ok, int code) {
    if (ok) return FileCause::none;
    return code == NOT_A_REGULAR_FILE_CODE ? FileCause::not_regular : cause_of_system_error(code);
}
inline FileCause FileOutcome::cause() const {
    return cause_of(ok, code);
}
inline FileOutcome not_a_regular_file() {
    return {false, "not a regular file", NOT_A_REGULAR_FILE_CODE};
}

// The same, with what the call found when it worked.
template <class T> struct FileResult {
    bool ok = true;
    std::string error;                       // when !ok
    T value{};                               // when ok
    int code = 0;                            // when !ok: the system's error number; 0 when the system gave none
    FileRefusal refusal = FileRefusal::none; // as in FileOutcome
    std::string refused{};
    explicit operator bool() const { return ok; }
    FileCause cause() const { return cause_of(ok, code); }
    // The failure alone, for a caller that gives back a result of another kind.
    FileOutcome outcome() const { return {ok, error, code, refusal, refused}; }
};

// A failed result of any kind from a failed outcome.
template <class T> FileResult<T> failed_result(const FileOutcome& outcome) {
    return {false, outcome.error, T{}, outcome.code, outcome.refusal, outcome.refused};
}

} // namespace alembra
