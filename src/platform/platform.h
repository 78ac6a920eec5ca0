#pragma once

// Everything the program needs from the operating system, for every layer; one implementation file per platform.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace alembra {

// Which file a path or an open file is: two equal identities name the same file, whatever its path.
// POSIX: device and inode; Windows: volume serial number and file index.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const FileIdentity&) const = default;
};

// What a call into the file system gives back: done, or failed with the system's own description of why.
struct FileOutcome {
    bool ok = true;
    std::string error; // when !ok
    explicit operator bool() const { return ok; }
};

// The same, with what the call found when it worked.
template <class T> struct FileResult {
    bool ok = true;
    std::string error; // when !ok
    T value{};         // when ok
    explicit operator bool() const { return ok; }
};

// What a path names, looked at without reading it.
struct PathInfo {
    enum Kind { missing, file, other }; // other: a directory or anything that is not a regular file
    Kind kind = missing;
    FileIdentity identity;      // with file and other
    std::uint64_t size = 0;     // with file
    std::uint64_t modified = 0; // with file: when its content last changed, in the system's own ticks
};

// Fails when the path cannot be examined (permission denied, I/O error...). A path that does not exist, or whose
// folder does not, is missing: that is not a failure.
FileResult<PathInfo> examine_path(const std::filesystem::path& path);

// What the system gives for an open file, lock or folder: a descriptor on POSIX, a HANDLE on Windows.
#ifdef _WIN32
using FileHandle = void*;
inline constexpr FileHandle NO_FILE_HANDLE = nullptr;
#else
using FileHandle = int;
inline constexpr FileHandle NO_FILE_HANDLE = -1;
#endif

// Owns one FileHandle and closes it when it goes; move-only.
class ScopedFileHandle {
public:
    ScopedFileHandle() = default;
    explicit ScopedFileHandle(FileHandle handle) : handle_(handle) {}
    ScopedFileHandle(ScopedFileHandle&& other) noexcept : handle_(other.release()) {}
    ScopedFileHandle& operator=(ScopedFileHandle&& other) noexcept {
        reset(other.release());
        return *this;
    }
    ScopedFileHandle(const ScopedFileHandle&) = delete;
    ScopedFileHandle& operator=(const ScopedFileHandle&) = delete;
    ~ScopedFileHandle() { reset(); }

    FileHandle get() const { return handle_; }
    bool valid() const;
    FileHandle release() { return std::exchange(handle_, NO_FILE_HANDLE); }
    void reset(FileHandle handle = NO_FILE_HANDLE); // closes the one held first

private:
    FileHandle handle_ = NO_FILE_HANDLE;
};

// A file opened only for reading, shared with the game that keeps writing it.
class ReadOnlyFile {
public:
    ReadOnlyFile() = default;
    ReadOnlyFile(ReadOnlyFile&&) noexcept = default;
    ReadOnlyFile& operator=(ReadOnlyFile&&) noexcept = default;
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    FileOutcome open(const std::filesystem::path& path);
    FileResult<std::uint64_t> size() const;
    FileResult<FileIdentity> identity() const;
    FileOutcome seek(std::uint64_t offset);
    // Reads up to capacity bytes at the current position; 0 bytes means nothing more for now.
    FileResult<std::size_t> read(char* buffer, std::size_t capacity);
    // Reads up to capacity bytes at offset; the current position stays where it was.
    FileResult<std::size_t> read_at(std::uint64_t offset, char* buffer, std::size_t capacity);
    void close();
    bool is_open() const;

private:
    ScopedFileHandle file_;
};

// Held for as long as the object lives, and by the system only as long as this process lives: a process that
// dies leaves nothing behind that could keep the folder locked. Keyed by the folder's identity, so every path
// to one folder takes the same lock, from this process or any other of the same user; another user's programs
// can neither take it nor keep this user from taking it.
class FolderLock {
public:
    enum Outcome { acquired, held_elsewhere, failed };
    struct Attempt {
        Outcome outcome = failed;
        std::string error; // with failed: the system's description
    };

    FolderLock() = default;
    FolderLock(FolderLock&&) noexcept = default;
    FolderLock& operator=(FolderLock&&) noexcept = default;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Takes the lock of folder (an existing directory) into *this. lock_home (POSIX; for tests) is where the
    // user's own folder of lock files is made instead of the system's place for it.
    Attempt acquire(const std::filesystem::path& folder, const std::filesystem::path& lock_home = {});
    void release();
    bool held() const;

private:
    ScopedFileHandle file_;
};

// A file written only at its end, by one writer, and flushed to the disk where a promise depends on it.
class AppendOnlyFile {
public:
    AppendOnlyFile() = default;
    AppendOnlyFile(AppendOnlyFile&&) noexcept = default;
    AppendOnlyFile& operator=(AppendOnlyFile&&) noexcept = default;
    AppendOnlyFile(const AppendOnlyFile&) = delete;
    AppendOnlyFile& operator=(const AppendOnlyFile&) = delete;

    // Opens path for appending, made when missing.
    FileOutcome open(const std::filesystem::path& path);
    FileOutcome append(std::string_view bytes);
    // What was appended is on the disk once this has worked: it survives a power cut.
    FileOutcome flush();
    void close();
    bool is_open() const;

private:
    ScopedFileHandle file_;
};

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
// made so when it is already there, the folders above it stay as they are.
FileOutcome create_private_folders(const std::filesystem::path& folder);

// Removes the file at path so that a power cut cannot bring it back: the folder that held it is flushed too. A
// missing file is no failure.
FileOutcome remove_durably(const std::filesystem::path& path);

// Whether a file that vanished from its path is best kept open until another file has taken the path. On POSIX an
// inode number is free for a new file as soon as the last descriptor is closed (ext4 hands it out again at once),
// so holding it keeps a newcomer's identity distinct. On Windows an open handle would keep the game from creating
// the name anew on systems before Windows 10 1809, and NTFS file ids carry a sequence number that is not reused.
#ifdef _WIN32
inline constexpr bool HOLD_VANISHED_FILE = false;
#else
inline constexpr bool HOLD_VANISHED_FILE = true;
#endif

// The whole content of a regular file of at most max_bytes. Never blocks: a FIFO, a device or a directory at path
// is not opened for reading at all, a larger file is not read. nullopt for those, and when the file is missing or
// cannot be read.
std::optional<std::string> read_small_regular_file(const std::filesystem::path& path, std::size_t max_bytes);

// The certificate authorities libcurl trusts when the program names none: empty where libcurl's TLS finds the
// system's own store by itself (Schannel on Windows, OpenSSL on Linux); on macOS, where vcpkg's libcurl uses
// OpenSSL, the system's root bundle.
const std::string& system_ca_bundle();

// The file of the running program, as the system knows it, whatever the working folder and however it was
// started (by name through PATH, through a link). Empty when the system cannot tell.
std::filesystem::path executable_path();

// Names the machine's current boot: the same text until the system starts again. What was written to a file but
// not flushed survives the end of a process within one boot, not a power cut. Empty when it cannot be told.
std::string boot_session();

// The local calendar time now.
std::tm local_time_now();

} // namespace alembra
