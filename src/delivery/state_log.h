#pragma once

#include "delivery/delivery_state.h"
#include "delivery/state_cause.h"
#include "platform/file_io.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace alembra {

// A folder's state file as a log of records on the disk: appended to, flushed where a promise depends on it, and
// written whole again (compacted) once it has grown to three times its state, so that a change costs the same
// however much waits. Past the largest state written whole, the state is appended to and new reads are refused
// (see takes_reads). Whoever holds the store's lock uses it; an empty path keeps the state in memory only.
class StateLog {
public:
    // The largest state written whole; past it new reads are refused while sending goes on.
    static constexpr std::uint64_t LARGEST_WHOLE_STATE = 63 * 1024 * 1024;
    // The reader takes files up to this size. A state is written whole only up to a quarter of it, so that a file
    // grown to three times its state before it is rewritten still reads; past that it appends, and appends nothing
    // that would make the file too large to read.
    static constexpr std::uint64_t MAX_FILE_BYTES = 256 * 1024 * 1024;

    StateLog(std::filesystem::path file, std::uint64_t largest_whole_state);

    const std::filesystem::path& file() const { return file_; }
    bool in_memory_only() const { return file_.empty(); }

    // The file as it was found at opening: its size, and whether it ends with a whole record. Until it has been
    // written whole, nothing is appended to it.
    void found(std::uint64_t bytes, bool ends_cleanly);
    void rewrite_before_appending() { rewrite_first_ = true; }

    // Appends records (flushed when flush), after writing the state whole when it is due; false when they are not
    // on the disk, and error() says why from then on.
    bool append(const std::string& records, bool flush, const DeliveryState& state);
    // The same for the record of a read, which makes the state larger.
    bool append_read(const std::string& record, const DeliveryState& state);
    // Whether the file appended to is still the one at the state's path, as long as what was written to it; when
    // it is not, writes state whole there (false when that fails, and error() says why).
    bool keep_at_path(const DeliveryState& state);
    // Writes state whole; true when it is on the disk so.
    bool rewrite(const DeliveryState& state);
    // Whether the state may take the gatherings of a new read: false while it is too large to be written whole.
    bool takes_reads(const DeliveryState& state);

    // Why the file could not be written (or read), while it cannot.
    const std::optional<StateCause>& error() const { return error_; }
    void failed(StateCause error) { error_ = std::move(error); }
    void clear_error() { error_.reset(); }

private:
    bool go_on_appending(const DeliveryState& state);
    bool count_in_memory(const std::string& records, const DeliveryState& state);
    // Whether the file appended to is still the one at the state's path.
    bool still_at_path() const;

    std::filesystem::path file_;
    std::uint64_t largest_whole_state_;
    AppendOnlyFile appender_;
    bool rewrite_first_ = false;           // the file on disk must be rewritten before anything is appended to it
    std::uint64_t file_bytes_ = 0;         // how large the file is
    std::uint64_t rewritten_bytes_ = 0;    // how large it was when last rewritten: it is rewritten when grown well past
    bool full_ = false;                    // too large to be written whole: new reads are refused
    std::uint64_t retry_rewrite_at_ = 0;   // while full, written whole again once the file has grown this far
    std::uint64_t read_since_rewrite_ = 0; // bytes of reads recorded since: the state is at most that much larger
    bool ends_cleanly_ = true;             // the file as found ends with a whole record: it may be appended to
    std::optional<StateCause> error_;
};

} // namespace alembra
