#pragma once

#include "journal/file_position.h"
#include "journal/line_splitter.h"
#include "platform/file_io.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace alembra {

// Whoever a DayFileReader hands its lines to, chunk by chunk.
class ReadTaker : public LineSink {
public:
    // The lines handed over since the last call are done with; false: they could not be taken now, and the reader
    // goes back to before them.
    virtual bool taken() = 0;
    virtual bool active() const = 0;
    // Whether the reader's path names another file now: a long read is then left, to look again.
    virtual bool moved() = 0;
};

// One open day's file and how far it was read: the one place that reads a journal file. It knows the file by what
// the open handle says (identity, birth, first bytes), so that the bytes it reads and the identity it gives come
// from the same file, hands over only whole lines, and holds a torn last line until its line break comes.
class DayFileReader {
public:
    struct Read {
        enum Ended {
            at_end,  // all of it read and taken
            again,   // the taker could not take the last of it: set back to read it again
            closed,  // the same, but the file could not be set back: closed
            stopped, // the run was stopped
            failed,  // the file could not be read; error says why
            moved,   // another file (or none) is at its path now
        };
        Ended ended = at_end;
        bool got_bytes = false;
        FileOutcome failure{}; // with closed and failed
    };

    DayFileReader() = default;
    DayFileReader(DayFileReader&&) noexcept = default;
    DayFileReader& operator=(DayFileReader&&) noexcept = default;

    // Opens the day's file name at path; its size as the result.
    FileResult<std::uint64_t> open(const std::filesystem::path& path, std::string name);
    // Reading goes on from offset, which is where a whole line begins.
    FileOutcome start_at(std::uint64_t offset);

    // Reads what the file holds from where reading reached, chunk by chunk into buffer, each chunk's lines handed
    // over and offered as taken. Holes of a sparse file are passed over where the system tells them.
    Read read_available(ReadTaker& taker, char* buffer, std::size_t capacity);

    // Where the next whole line begins, with what the file holds before it, its birth and its size now.
    FilePosition position();
    std::optional<Fingerprint> fingerprint_at(std::uint64_t offset) { return fingerprint_in_file(file_, offset); }
    // Whether the file gives bytes at offset size, past the size the system gives it (a link to a /proc file).
    bool yields_past(std::uint64_t size);

    const std::string& name() const { return name_; }
    const FileIdentity& identity() const { return identity_; }
    std::optional<std::uint64_t> born() const { return born_; }
    FileResult<std::uint64_t> size() const { return file_.size(); }
    std::uint64_t read_to() const { return read_to_; }
    std::uint64_t line_end() const { return base_ + splitter_.line_end(); }

private:
    ReadOnlyFile file_;
    std::string name_;
    FileIdentity identity_;
    std::optional<std::uint64_t> born_;
    std::uint64_t base_ = 0;    // the file offset the splitter's count starts at
    std::uint64_t read_to_ = 0; // the file offset reading has reached
    LineSplitter splitter_;
    std::uint64_t fingerprinted_at_ = 0;
    std::optional<Fingerprint> fingerprint_; // of the bytes before fingerprinted_at_
};

} // namespace alembra
