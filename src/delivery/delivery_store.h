#pragma once

#include "delivery/delivery_state.h"
#include "delivery/state_log.h"
#include "delivery/state_recovery.h"
#include "platform/run_flag.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace alembra {

class DeliveryStore;

// Gatherings on their way to the service, sent one at a time in order; while a batch lives, nobody else sends from
// its store. Each one handed out by next() ends as done or waiting again; the batch ends whatever was not: the one
// handed out as done (it may have arrived), the ones never handed out as waiting again (they certainly did not), so
// that no path can leave a gathering on its way, nor send one twice.
class SendBatch {
public:
    SendBatch(SendBatch&& other) noexcept;
    SendBatch& operator=(SendBatch&&) = delete;
    SendBatch(const SendBatch&) = delete;
    SendBatch& operator=(const SendBatch&) = delete;
    ~SendBatch();

    // The next gathering to send, nullptr after the last; from now on it may have arrived.
    const OwnedEvent* next();
    // The one handed out is done with: the service answered (stored or not), or it may have reached the service.
    // Either way it leaves the state and is never sent again.
    void done();
    // The one handed out certainly did not reach the service: it and every one not yet handed out wait again,
    // ahead of anything newer. Gives how many wait under its token.
    std::size_t wait_again();

private:
    friend class DeliveryStore;
    SendBatch(DeliveryStore& store, std::unique_lock<std::mutex> sending, std::vector<std::uint64_t> numbers,
              std::vector<OwnedEvent> gatherings);
    void end_handed_out(bool done);

    DeliveryStore* store_;
    std::unique_lock<std::mutex> sending_;
    std::vector<std::uint64_t> numbers_;
    std::vector<OwnedEvent> gatherings_;
    std::size_t next_ = 0;
    bool handed_out_ = false;
};

// The delivery state of one journal folder, kept in memory and in its file as a log of small records. It is
// written only by whoever holds the folder's lock, and shared by that program's runs on the folder (a stopped
// run's worker may still be finishing its last request while the next run starts). Records that a promise depends
// on are flushed to the disk before any request leaves: a crash or a power cut can lose an answer, never make a
// gathering go twice. Every change that a run makes is refused once that run is stopped.
class DeliveryStore {
public:
    // An empty path keeps the state in memory only. The file is read at the first use (or load()): a file that is
    // not a state file is moved aside (see take_opening_problem) and the state begins empty; then the legacy file,
    // when given, is taken over.
    // largest_whole_state: the largest state written whole (compacted); past it new reads are refused while
    // sending goes on. Tests set a smaller one.
    explicit DeliveryStore(std::filesystem::path file = {}, std::optional<StatePlace> place = std::nullopt,
                           std::uint64_t largest_whole_state = StateLog::LARGEST_WHOLE_STATE);
    void load();
    DeliveryStore(const DeliveryStore&) = delete;
    DeliveryStore& operator=(const DeliveryStore&) = delete;

    // What was wrong with the file found at opening and where it went; given once.
    std::optional<StateProblem> take_opening_problem();
    // The folder (this one replaces) whose state was taken over at opening; given once.
    std::optional<std::string> take_taken_over_from();
    // What waits in the states of folders that cannot be found any more (and did not pass here); given once.
    std::vector<WaitingInLostFolder> take_waiting_elsewhere();
    // The gatherings that were on their way when the program last ended: whether they arrived is unknown, and they
    // are never sent again. Given once.
    std::vector<OwnedEvent> take_interrupted();

    // Where reading stopped last time in each day's file, under whichever token: what was read is the folder's,
    // not a token's.
    std::vector<SavedPosition> saved_positions();
    std::size_t waiting_count(const std::string& token_hash);
    // The same, without reading the file when it has not been read yet.
    std::optional<std::size_t> waiting_count_if_loaded(const std::string& token_hash);
    // How many wait under tokens other than this one.
    std::size_t waiting_count_for_others(const std::string& token_hash);

    // The service answered 401 to this token: what waits under it goes with the next token it accepts.
    void token_refused(const std::string& token_hash);
    // The service accepted this token: what waits under refused tokens is now its own. Gives how many.
    std::size_t take_from_refused(const RunFlag& run, const std::string& token_hash);

    // Gatherings read from the journal up to position, recorded together and flushed once. When may_send and
    // nothing waits under their token, the first send_window of them come back as a batch on its way and the rest
    // wait for take_waiting; otherwise all wait behind the others (queued: how many wait under their token).
    // Neither when the run was stopped. Should the state not be written, they wait in memory and no batch comes
    // back (write_error()).
    struct Added {
        std::optional<SendBatch> batch;
        std::size_t queued = 0;
        // The state is too large to take more until some of it has been sent: nothing was recorded, and the
        // journal, which holds them, is to be read again from before these later.
        bool refused = false;
    };
    Added add(const RunFlag& run, const std::optional<SavedPosition>& position, std::vector<OwnedEvent> gatherings,
              bool may_send, std::size_t send_window = SIZE_MAX);
    // Up to count of those waiting under this token, now on their way (flushed first).
    std::optional<SendBatch> take_waiting(const RunFlag& run, const std::string& token_hash, std::size_t count);
    // How far the journal was read in position's file, past lines that hold no gathering; not flushed, since reading
    // them again sends nothing.
    void save_position(const RunFlag& run, const SavedPosition& position);

    // The file at the state's path is still the one written, or the whole state is written there again (it was
    // deleted, or replaced by an older copy or by something else meanwhile); write_error() when it cannot be.
    void keep_file_in_place();

    // Why the state could not be written last time, while it cannot.
    std::optional<StateCause> write_error();
    // Tries to write the whole state anew after a failure; true when the state is on the disk again.
    bool write_again();

private:
    friend class SendBatch;
    bool going_out(std::uint64_t number);      // with the sending lock held
    void end(std::uint64_t number, bool done); // with the sending lock held
    std::size_t waiting_count_locked(const std::string& token_hash) const;
    void change_waiting_count(const Gathering& gathering,
                              int change); // the gathering enters (+1) or leaves (-1) the state
    void recount_waiting();
    void set_on_its_way(Gathering& gathering, bool on_its_way);
    bool write(const std::string& records, bool flush); // with mutex_ held
    std::unique_lock<std::mutex> locked();              // the state's mutex, with the state read

    std::optional<StatePlace> place_;
    bool loaded_ = false;
    mutable std::mutex mutex_;
    std::mutex sending_;
    StateLog log_;
    KeptState kept_;
    std::map<std::string, std::size_t> waiting_counts_; // by token hash: the gatherings waiting, not on their way
};

} // namespace alembra
