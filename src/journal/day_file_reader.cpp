#include "journal/day_file_reader.h"

#include <utility>

namespace alembra {

FileResult<std::uint64_t> DayFileReader::open(const std::filesystem::path& path, std::string name) {
    const FileOutcome opened = file_.open(path);
    const FileResult<FileIdentity> identity = opened ? file_.identity() : FileResult<FileIdentity>{false, opened.error};
    FileResult<std::uint64_t> size = identity ? file_.size() : FileResult<std::uint64_t>{false, identity.error};
    if (!size) {
        file_.close();
        return size;
    }
    name_ = std::move(name);
    identity_ = identity.value;
    born_ = file_.born();
    return size;
}

FileOutcome DayFileReader::start_at(std::uint64_t offset) {
    if (FileOutcome sought = file_.seek(offset); !sought) return sought;
    base_ = read_to_ = offset;
    splitter_.reset(); // a line torn where reading stopped is read again whole
    return {};
}

DayFileReader::Read DayFileReader::read_available(ReadTaker& taker, char* buffer, std::size_t capacity) {
    Read outcome;
    const auto skip_hole = [&]() {
        const FileResult<std::uint64_t> skipped = file_.skip_hole();
        if (!skipped || skipped.value == 0) return true;
        read_to_ += skipped.value;
        return splitter_.pass_over(skipped.value, taker);
    };
    if (!skip_hole()) return {Read::stopped};
    const ChunkedRead read = read_in_chunks(file_, buffer, capacity, [&](std::string_view chunk) {
        outcome.got_bytes = true;
        const std::uint64_t taken_to = line_end();
        read_to_ += chunk.size();
        if (!splitter_.feed(chunk, taker) || !skip_hole() || !taker.active()) {
            outcome.ended = Read::stopped;
            return false;
        }
        if (!taker.taken()) {
            // The journal keeps those lines: they are read again, whole, from the end of the last read taken.
            if (const FileOutcome sought = start_at(taken_to); !sought) {
                file_.close();
                outcome.ended = Read::closed;
                outcome.failure = sought;
            } else {
                outcome.ended = Read::again;
            }
            return false;
        }
        if (taker.moved()) {
            outcome.ended = Read::moved;
            return false;
        }
        return true;
    });
    if (read.ended == ChunkedRead::failed) return {Read::failed, outcome.got_bytes, read.failure};
    return outcome;
}

FilePosition DayFileReader::position() {
    FilePosition at{name_, identity_, line_end()};
    if (!fingerprint_ || fingerprinted_at_ != at.offset) {
        fingerprinted_at_ = at.offset;
        fingerprint_ = fingerprint_in_file(file_, at.offset);
    }
    at.fingerprint = fingerprint_;
    at.born = born_;
    if (const FileResult<std::uint64_t> size = file_.size()) at.size = size.value;
    return at;
}

bool DayFileReader::yields_past(std::uint64_t size) {
    char byte = 0;
    const FileResult<std::size_t> got = file_.read_at(size, &byte, 1);
    return got && got.value == 1;
}

} // namespace alembra
