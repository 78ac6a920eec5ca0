#pragma once

// What the journal code needs from the operating system; one implementation file per platform.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>

// A file opened only for reading, shared with the game that keeps writing it.
class ReadOnlyFile {
public:
    ReadOnlyFile() = default;
    ReadOnlyFile(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    ~ReadOnlyFile() { close(); }

    // Each returns false and sets error to the system's description when it fails.
    bool open(const std::filesystem::path& path, std::string& error);
    bool size(std::uint64_t& bytes, std::string& error) const;
    bool seek(std::uint64_t offset, std::string& error);
    // Reads up to capacity bytes at the current position; count 0 means nothing more for now.
    bool read(char* buffer, std::size_t capacity, std::size_t& count, std::string& error);
    void close();
    bool is_open() const;

private:
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

// The local calendar time now.
std::tm local_time_now();
