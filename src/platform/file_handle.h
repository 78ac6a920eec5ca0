#pragma once

// What the system gives for an open file, lock or folder, and its owner.

#include <utility>

namespace alembra {

// A descriptor on POSIX, a HANDLE on Windows.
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

} // namespace alembra
