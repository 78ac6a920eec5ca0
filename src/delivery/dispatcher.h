#pragma once

#include "collect/collect_client.h"
#include "delivery/delivery_store.h"
#include "delivery/dispatch_timings.h"
#include "delivery/resend_backoff.h"
#include "platform/run_flag.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace alembra {

// What becomes of the gatherings, told on the sending thread.
class DispatchListener {
public:
    virtual ~DispatchListener() = default;
    virtual void delivered(const ReagentEvent& event, const std::string& zone) = 0;
    virtual void send_failed(const std::string& error) = 0;
    // After a failure that may have reached the service: this one is not sent again.
    virtual void given_up(const ReagentEvent& event) = 0;
    // How many wait to be sent again; newly_queued: more were just put among them.
    virtual void waiting(std::size_t count, bool newly_queued) = 0;
    // On its way when the program last ended: its outcome is unknown, and it is not sent again.
    virtual void outcome_unknown(const ReagentEvent& event) = 0;
    // The state file found at the start was not a state file, or torn: set aside or copied.
    virtual void state_set_aside(const StateProblem& problem) = 0;
    // The state cannot be written: nothing is sent until it can again (state_saved_again).
    virtual void state_not_saved(const std::string& error) = 0;
    virtual void state_saved_again() = 0;
    // The service refused the token (401): what was on its way waits, and the run is to end.
    virtual void token_rejected() = 0;
    // What waited under tokens the service refused is now sent under this run's token.
    virtual void taken_from_refused(std::size_t count) = 0;
    // So many wait under another token, which was never refused: they stay its own.
    virtual void waiting_for_others(std::size_t count) = 0;
    // The state holds so much that new gatherings stay in the journal until some of it has been sent.
    virtual void state_full() = 0;

protected:
    DispatchListener() = default;
    DispatchListener(const DispatchListener&) = default;
    DispatchListener& operator=(const DispatchListener&) = default;
};

// The sending policy of one run: every gathering goes to the service once. The gatherings of one read are recorded
// together, flushed to the disk once, and then sent one by one; one that certainly did not arrive waits in the
// store and is sent again, in journal order and before anything newer, after a pause that grows while sending
// keeps failing. Nothing is sent while the state cannot be written: the gatherings wait in memory meanwhile, and
// writing is tried again with the same pause.
class Dispatcher {
public:
    Dispatcher(DeliveryStore& store, CollectClient& client, std::string token_hash, const RunFlag& run,
               DispatchTimings timings, DispatchListener& listener);

    // The run begins: what the last one left is told, and what waits goes first.
    void begin();
    // A gathering read from the journal; it goes with the others of the same read (look_done).
    void read(const ReagentEvent& event);
    // The read is over; the journal was read up to read_to. False when the state is too large to take its
    // gatherings now: the journal is to be read again from before them later.
    bool look_done(const std::optional<SavedPosition>& read_to);
    // Nothing to read for now: sends again what is due and saves how far the journal was read.
    void use_idle_time(const std::optional<SavedPosition>& read_to);

private:
    void send(SendBatch batch, bool first_attempt);
    void resend_when_due();
    void send_waiting();
    bool state_writable();
    void check_write_error();

    DeliveryStore& store_;
    CollectClient& client_;
    std::string token_hash_;
    const RunFlag& run_;
    DispatchTimings timings_;
    DispatchListener& listener_;
    ResendBackoff backoff_;
    std::vector<OwnedEvent> read_;
    std::optional<SavedPosition> last_saved_;
    bool sending_failed_ = false; // the last attempt failed: the next one waits for the pause
    bool state_unsaved_ = false;
    bool token_rejected_ = false;
    bool state_full_ = false;
};

} // namespace alembra
