#pragma once

#include "delivery/delivery_state.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>

// The delivery state of one program, shared by its runs (a stopped run's worker may still be finishing its last
// request while the next run starts). Kept in memory and added to its file as one line after every change, so
// that it survives closing, crashes and restarts. Replacing the whole file costs about a millisecond on a common
// disk, too slow for one change per gathering in a burst; appending a line costs microseconds, and the file is
// rewritten whole, to one line, only when it has grown large. Every change that a run makes is refused once that run is
// stopped, and only one gathering is ever on its way to the service: whoever sends holds `lock_sending()`.
class DeliveryStore {
public:
    // Reads the file at once; an empty path keeps the state in memory only.
    explicit DeliveryStore(std::filesystem::path file = {});
    DeliveryStore(const DeliveryStore&) = delete;
    DeliveryStore& operator=(const DeliveryStore&) = delete;

    using RunFlag = std::atomic<bool>;

    // Where reading stopped last time in folder, when it was read under this token.
    // A run begins: the file is read again, since another copy of the program may have written it meanwhile.
    void begin_run();

    std::optional<SavedPosition> saved_position(const std::string& token_hash, const std::string& folder) const;
    void save_position(const RunFlag& run, const SavedPosition& position);

    std::unique_lock<std::mutex> lock_sending();

    // The gathering is about to be sent; its line has been read up to position. False: the run was stopped.
    bool begin_send(const RunFlag& run, const std::optional<SavedPosition>& position, const WaitingEvent& waiting);
    // The first gathering waiting under this token, now on its way.
    std::optional<WaitingEvent> begin_resend(const RunFlag& run, const std::string& token_hash);
    // The one on its way arrived, or was given up.
    void end_send();
    // The one on its way certainly did not arrive: it waits again, ahead of the others. Gives how many wait.
    std::size_t end_send_for_later();
    // Waits behind the others; gives how many wait, 0 when the run was stopped.
    std::size_t enqueue(const RunFlag& run, const std::optional<SavedPosition>& position, const WaitingEvent& waiting);

    std::size_t waiting(const std::string& token_hash) const;
    // The gathering that was on its way when the program last ended; given once, and forgotten by the file then.
    std::optional<WaitingEvent> take_interrupted();
    // Why the file could not be written, the first time it could not since the last successful write; given once.
    std::optional<std::string> take_write_error();

    const DeliveryState& state_for_tests() const { return state_; }

private:
    void write(); // with mutex_ held
    std::size_t waiting_locked(const std::string& token_hash) const;

    std::filesystem::path file_;
    std::ofstream appender_;       // open while the file was last written whole by us
    std::uint64_t file_bytes_ = 0; // how large the file is since
    mutable std::mutex mutex_;
    std::mutex sending_;
    DeliveryState state_;
    std::optional<WaitingEvent> interrupted_;
    std::optional<std::string> write_error_;
    bool write_error_told_ = false;
};

// Reads a delivery state file; a missing, unreadable, oversized or broken file, or one that is not a regular file,
// gives an empty state at once.
DeliveryState load_delivery_state(const std::filesystem::path& file);
