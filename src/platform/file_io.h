#pragma once

// Open files: one read while the game writes it, one appended to; and the one loop that reads a file in chunks.

#include "platform/file_handle.h"
#include "platform/file_identity.h"
#include "platform/file_outcome.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace alembra {

// A file opened only for reading, shared with the game that keeps writing it.
class ReadOnlyFile {
public:
    ReadOnlyFile() = default;
    ReadOnlyFile(ReadOnlyFile&&) noexcept = default;
    ReadOnlyFile& operator=(ReadOnlyFile&&) noexcept = default;
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // Opens only a regular file: a FIFO, a device or a directory at path is refused without waiting on it.
    FileOutcome open(const std::filesystem::path& path);
    FileResult<std::uint64_t> size() const;
    FileResult<FileIdentity> identity() const;
    // When the file was made, where the system tells (an inode number given back to a new file is not the same
    // file); nullopt where it does not.
    std::optional<std::uint64_t> born() const;
    // Moves the position past a hole at it (a stretch of a sparse file never written, which reads as zeros) where
    // the system can tell one, and gives how many bytes were passed over; 0 otherwise. Windows reads holes plainly.
    FileResult<std::uint64_t> skip_hole();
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

// How a chunked read ended: at the file's end for now, because the taker stopped it, or with a failure.
struct ChunkedRead {
    enum Ended { at_end, stopped, failed };
    Ended ended = at_end;
    FileOutcome failure; // with failed
};

// Reads file from its current position into buffer, a chunk at a time, and hands each chunk to take (a
// bool(std::string_view) callable: false stops the reading) until the file has nothing more for now.
template <class Take> ChunkedRead read_in_chunks(ReadOnlyFile& file, char* buffer, std::size_t capacity, Take&& take) {
    for (;;) {
        const FileResult<std::size_t> got = file.read(buffer, capacity);
        if (!got) return {ChunkedRead::failed, got.outcome()};
        if (got.value == 0) return {ChunkedRead::at_end, {}};
        if (!take(std::string_view(buffer, got.value))) return {ChunkedRead::stopped, {}};
    }
}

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
    FileResult<FileIdentity> identity() const;
    void close();
    bool is_open() const;

private:
    ScopedFileHandle file_;
};

// The whole content of a regular file of at most max_bytes. Never blocks: a FIFO, a device or a directory at path
// is not opened for reading at all, a larger file is not read. nullopt for those, and when the file is missing or
// cannot be read.
std::optional<std::string> read_small_regular_file(const std::filesystem::path& path, std::size_t max_bytes);

} // namespace alembra
