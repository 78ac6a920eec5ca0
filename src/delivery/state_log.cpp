#include "delivery/state_log.h"

#include "platform/durable_files.h"

#include <algorithm>

namespace alembra {

namespace {

// The file is rewritten as its state alone once it has grown past this and past three times what that took, so
// that rewriting costs a constant share of the appending, however much waits.
constexpr std::uint64_t REWRITE_AT_LEAST = 1024 * 1024;

StateCause larger_than(std::uint64_t bytes) {
    return {.kind = StateCause::state_too_large, .mib = bytes >> 20};
}

} // namespace

StateLog::StateLog(std::filesystem::path file, std::uint64_t largest_whole_state)
    : file_(std::move(file)), largest_whole_state_(largest_whole_state) {}

void StateLog::found(std::uint64_t bytes, bool ends_cleanly) {
    ends_cleanly_ = ends_cleanly;
    file_bytes_ = rewritten_bytes_ = bytes; // at most the state it holds, for when to rewrite
}

bool StateLog::takes_reads(const DeliveryState& state) {
    if (!full_ && rewritten_bytes_ + read_since_rewrite_ > largest_whole_state_ && file_bytes_ >= retry_rewrite_at_)
        rewrite(state); // may be too large to be written whole: then full
    return !full_;
}

bool StateLog::append_read(const std::string& record, const DeliveryState& state) {
    read_since_rewrite_ += record.size();
    return append(record, true, state);
}

bool StateLog::append(const std::string& records, bool flush, const DeliveryState& state) {
    if (file_.empty()) return count_in_memory(records, state);
    if (error_) return false; // kept in memory until the whole state can be written again
    if (rewrite_first_ && rewrite(state)) return true;
    if (error_) return false;
    if (file_bytes_ + records.size() > MAX_FILE_BYTES - REWRITE_AT_LEAST) {
        error_ = larger_than(MAX_FILE_BYTES);
        return false; // appended, it would no longer read
    }
    FileOutcome written = appender_.append(records);
    if (written && flush) written = appender_.flush();
    if (!written) {
        error_ = system_cause(written.error, written.code);
        appender_.close(); // what it holds may end in part of a record: only a whole rewrite goes on from here
        return false;
    }
    file_bytes_ += records.size();
    // A flush into a file that is no longer the one at the state's path (its folder deleted or replaced, the file
    // removed or renamed) keeps nothing: the whole state is written there anew.
    if (flush && !still_at_path()) return rewrite(state);
    const bool grown = file_bytes_ > std::max(REWRITE_AT_LEAST, 3 * rewritten_bytes_);
    if ((grown || full_) && file_bytes_ >= retry_rewrite_at_) return rewrite(state) || !error_;
    return true;
}

bool StateLog::rewrite(const DeliveryState& state) {
    const std::string records = state_records(state);
    if (records.size() > largest_whole_state_) return go_on_appending(state);
    if (file_.empty()) {
        full_ = false;
        file_bytes_ = rewritten_bytes_ = records.size();
        read_since_rewrite_ = 0;
        return true;
    }
    appender_.close();
    FileOutcome written = replace_file_contents(file_, records);
    if (!written && create_private_folders(file_.parent_path())) // the folder went away while the program ran
        written = replace_file_contents(file_, records);
    if (written) written = appender_.open(file_);
    if (!written) {
        error_ = system_cause(written.error, written.code);
        appender_.close();
        return false;
    }
    error_.reset();
    rewrite_first_ = false;
    full_ = false;
    ends_cleanly_ = true;
    file_bytes_ = rewritten_bytes_ = records.size();
    read_since_rewrite_ = 0;
    return true;
}

bool StateLog::keep_at_path(const DeliveryState& state) {
    if (file_.empty() || error_ || !appender_.is_open()) return !error_;
    // The same file, and as long as what was written to it: an older copy written over it in place, or the file
    // emptied, keeps the identity but not the size.
    const FileResult<PathInfo> at_path = examine_path(file_);
    if (still_at_path() && at_path && at_path.value.size == file_bytes_) return true;
    return rewrite(state);
}

// Kept in memory only, the state has the same limit as one in a file: the records it would have appended are
// counted, so that a full state is measured again as often as a file's would be and takes reads once it fits.
bool StateLog::count_in_memory(const std::string& records, const DeliveryState& state) {
    file_bytes_ += records.size();
    if (full_ && file_bytes_ >= retry_rewrite_at_) rewrite(state);
    return true;
}

bool StateLog::still_at_path() const {
    const FileResult<FileIdentity> open = appender_.identity();
    const FileResult<PathInfo> at_path = examine_path(file_);
    return open && at_path && at_path.value.kind == PathInfo::file && at_path.value.identity == open.value;
}

// A state too large to be written whole: new reads are refused (they wait in the journal) while every change is
// appended, so that sending, which alone makes the state smaller, never stops; it is written whole again once it
// fits. False: not written whole (and error() when it cannot even be appended to).
bool StateLog::go_on_appending(const DeliveryState& state) {
    full_ = true;
    retry_rewrite_at_ = file_bytes_ + std::min(REWRITE_AT_LEAST, largest_whole_state_ / 8);
    if (!rewrite_first_) return false;
    if (!ends_cleanly_ || !appender_.open(file_)) { // a line cut short at its end would swallow the next record
        error_ = larger_than(largest_whole_state_);
        appender_.close();
        return false;
    }
    rewrite_first_ = false;
    const std::string boot = boot_record(state.boot); // this boot's records follow
    if (!appender_.append(boot)) {
        error_ = StateCause{StateCause::not_writable};
        appender_.close();
        return false;
    }
    file_bytes_ += boot.size();
    return false;
}

} // namespace alembra
