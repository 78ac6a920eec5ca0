#pragma once

#include "delivery/delivery_state.h"
#include "platform/run_flag.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>

namespace alembra {

class DeliveryStore;

// The right to have one gathering on its way to the service: while a ticket lives, nobody else sends. It ends in
// one of three ways; a ticket dropped without one ends as given up, so that no path can leave a gathering marked
// as on its way, nor send it twice.
class SendTicket {
public:
    SendTicket(SendTicket&& other) noexcept;
    SendTicket& operator=(SendTicket&&) = delete;
    SendTicket(const SendTicket&) = delete;
    SendTicket& operator=(const SendTicket&) = delete;
    ~SendTicket();

    const WaitingEvent& waiting() const { return waiting_; }
    // The service answered: stored or not, it has it.
    void arrived();
    // It may have reached the service: never sent again.
    void given_up();
    // It certainly did not reach the service: it waits again, first in line. Gives how many wait.
    std::size_t wait_again();

private:
    friend class DeliveryStore;
    SendTicket(DeliveryStore& store, std::unique_lock<std::mutex> sending, WaitingEvent waiting);

    DeliveryStore* store_;
    std::unique_lock<std::mutex> sending_;
    WaitingEvent waiting_;
};

// The delivery state of one program, shared by its runs (a stopped run's worker may still be finishing its last
// request while the next run starts). Kept in memory and added to its file as one line after every change, so
// that it survives closing, crashes and restarts; the file is rewritten whole, to one line, only when it has grown
// large. Every change that a run makes is refused once that run is stopped, and only one gathering is ever on its
// way to the service: the one whose SendTicket lives.
class DeliveryStore {
public:
    // Reads the file at once; an empty path keeps the state in memory only.
    explicit DeliveryStore(std::filesystem::path file = {});
    DeliveryStore(const DeliveryStore&) = delete;
    DeliveryStore& operator=(const DeliveryStore&) = delete;

    // A run begins: the file is read again, since another copy of the program may have written it meanwhile.
    void begin_run();

    // Where reading stopped last time in folder, when it was read under this token.
    std::optional<SavedPosition> saved_position(const std::string& token_hash, const std::string& folder) const;
    void save_position(const RunFlag& run, const SavedPosition& position);

    // A gathering read up to position is to be sent. While others wait under its token it goes behind them
    // (queued: how many wait now); otherwise it is marked as on its way and comes back with its ticket. Neither
    // when the run was stopped. Waits while another gathering is on its way.
    struct SendStart {
        std::optional<SendTicket> ticket;
        std::size_t queued = 0;
    };
    SendStart begin_send(const RunFlag& run, const std::optional<SavedPosition>& position, const WaitingEvent& waiting);
    // The first gathering waiting under this token, now on its way.
    std::optional<SendTicket> begin_resend(const RunFlag& run, const std::string& token_hash);
    // Waits behind the others; gives how many wait, 0 when the run was stopped.
    std::size_t enqueue(const RunFlag& run, const std::optional<SavedPosition>& position, const WaitingEvent& waiting);

    std::size_t waiting(const std::string& token_hash) const;
    // The gathering that was on its way when the program last ended; given once, and forgotten by the file then.
    std::optional<WaitingEvent> take_interrupted();
    // Why the file could not be written, the first time it could not since the last successful write; given once.
    std::optional<std::string> take_write_error();

private:
    friend class SendTicket;
    void end_send();
    std::size_t end_send_for_later();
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

} // namespace alembra
