#pragma once

#include "collect/collect_client.h"
#include "delivery/delivery_store.h"
#include "delivery/dispatch_timings.h"
#include "delivery/resend_backoff.h"
#include "platform/run_flag.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace alembra {

// What becomes of the gatherings, told on the sending thread; the run turns it into log lines.
class DispatchListener {
public:
    virtual ~DispatchListener() = default;
    virtual void delivered(const ReagentEvent& event, const std::string& zone) = 0;
    virtual void send_failed(const std::string& error) = 0;
    // How many wait to be sent again; newly_queued: one more was just put among them.
    virtual void waiting(std::size_t count, bool newly_queued) = 0;
    // The one on its way when the program last ended: its outcome is unknown, and it is not sent again.
    virtual void outcome_unknown(const ReagentEvent& event) = 0;
    virtual void state_not_saved(const std::string& error) = 0;

protected:
    DispatchListener() = default;
    DispatchListener(const DispatchListener&) = default;
    DispatchListener& operator=(const DispatchListener&) = default;
};

// The sending policy of one run: every gathering goes to the service once. One that certainly did not arrive
// waits in the store and is sent again, in journal order and before anything newer, after a pause that grows while
// sending keeps failing. The read position is saved before a request leaves, so a crash during it can lose the
// answer, never make the gathering go twice.
class Dispatcher {
public:
    Dispatcher(DeliveryStore& store, CollectClient& client, std::string token_hash, const RunFlag& run,
               DispatchTimings timings, DispatchListener& listener);

    // The run begins: what the last one left is told, and what waits goes first.
    void begin();
    // A gathering read from the journal, whose line ends at read_to.
    void deliver(const ReagentEvent& event, const std::optional<SavedPosition>& read_to);
    // Nothing to read for now: sends again what is due and saves how far the journal was read.
    void use_idle_time(const std::optional<SavedPosition>& read_to);

private:
    bool send(SendTicket ticket, bool first_attempt); // false when it waits to be sent again
    void resend_when_due();
    void told_store_failure();

    DeliveryStore& store_;
    CollectClient& client_;
    std::string token_hash_;
    const RunFlag& run_;
    DispatchTimings timings_;
    DispatchListener& listener_;
    ResendBackoff backoff_;
    std::optional<SavedPosition> last_saved_;
};

} // namespace alembra
