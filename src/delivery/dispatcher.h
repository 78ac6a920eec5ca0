#pragma once

#include "collect/submitter.h"
#include "delivery/delivery_fact.h"
#include "delivery/delivery_store.h"
#include "delivery/dispatch_timings.h"
#include "delivery/resend_backoff.h"
#include "platform/run_flag.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace alembra {

// The sending policy of one run: every gathering goes to the service once. The gatherings of one read are recorded
// together, flushed to the disk once, and then sent one by one; one that certainly did not arrive waits in the
// store and is sent again, in journal order and before anything newer, after a pause that grows while sending
// keeps failing. Nothing is sent while the state cannot be written: the gatherings wait in memory meanwhile, and
// writing is tried again with the same pause.
class Dispatcher {
public:
    Dispatcher(DeliveryStore& store, Submitter& client, std::string token_hash, const RunFlag& run,
               DispatchTimings timings, TellDelivery tell);

    // The run begins: what the last one left is told, and what waits goes first.
    void begin();
    // A gathering read from the journal, kept until the read is over (look_done), to go with the others of it.
    void hold_read(const ReagentEvent& event);
    // The read is over; the journal was read up to read_to. False when the state is too large to take its
    // gatherings now: the journal is to be read again from before them later.
    bool look_done(const std::optional<SavedPosition>& read_to);
    // Nothing to read for now: sends again what is due, saves how far the journal was read in each file whose
    // position moved, and sees that the state's file is still in its place.
    void use_idle_time(const std::vector<SavedPosition>& read_to);
    // The run is over: the state's file is looked at one last time.
    void run_ends();

private:
    void send(SendBatch batch, bool first_attempt);
    void resend_when_due();
    void send_waiting();
    bool state_writable();
    void check_write_error();
    void tell_queue(std::size_t length, bool grew);

    DeliveryStore& store_;
    Submitter& client_;
    std::string token_hash_;
    const RunFlag& run_;
    DispatchTimings timings_;
    TellDelivery tell_;
    ResendBackoff backoff_;
    std::vector<OwnedEvent> held_;                    // read since the last look_done
    std::map<std::string, SavedPosition> last_saved_; // by file name
    bool sending_failed_ = false;                     // the last attempt failed: the next one waits for the pause
    bool state_unsaved_ = false;
    bool token_rejected_ = false;
    bool state_full_ = false;
};

} // namespace alembra
