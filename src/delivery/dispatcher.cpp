#include "delivery/dispatcher.h"

#include <utility>

namespace alembra {

Dispatcher::Dispatcher(DeliveryStore& store, CollectClient& client, std::string token_hash, const RunFlag& run,
                       DispatchTimings timings, DispatchListener& listener)
    : store_(store), client_(client), token_hash_(std::move(token_hash)), run_(run), timings_(timings),
      listener_(listener), backoff_(timings.first_resend_pause, timings.longest_resend_pause) {}

void Dispatcher::begin() {
    store_.begin_run();
    if (const auto lost = store_.take_interrupted()) listener_.outcome_unknown(lost->event);
    listener_.waiting(store_.waiting(token_hash_), false);
    resend_when_due();
}

void Dispatcher::deliver(const ReagentEvent& event, const std::optional<SavedPosition>& read_to) {
    DeliveryStore::SendStart start = store_.begin_send(run_, read_to, WaitingEvent{token_hash_, event});
    if (!start.ticket && start.queued == 0) return; // stopped meanwhile: the next run reads this line again
    last_saved_ = read_to;
    told_store_failure();
    if (start.ticket)
        send(std::move(*start.ticket), true);
    else
        listener_.waiting(start.queued, true);
}

void Dispatcher::use_idle_time(const std::optional<SavedPosition>& read_to) {
    resend_when_due();
    if (!read_to || read_to == last_saved_) return;
    store_.save_position(run_, *read_to);
    last_saved_ = read_to;
    told_store_failure();
}

bool Dispatcher::send(SendTicket ticket, bool first_attempt) {
    const SubmitOutcome outcome = client_.submit(ticket.waiting().event, timings_.submit_timeout);
    switch (outcome.kind) {
    case SubmitOutcome::stored:
        ticket.arrived();
        listener_.delivered(ticket.waiting().event, outcome.zone);
        break;
    case SubmitOutcome::not_stored:
        ticket.arrived();
        break;
    case SubmitOutcome::failed:
        listener_.send_failed(outcome.error);
        if (!outcome.resendable) {
            ticket.given_up(); // the service may have stored it: sending it again could count it twice
            break;
        }
        listener_.waiting(ticket.wait_again(), first_attempt);
        backoff_.failed(ResendBackoff::Clock::now());
        told_store_failure();
        return false;
    }
    backoff_.succeeded();
    told_store_failure();
    return true;
}

void Dispatcher::resend_when_due() {
    if (!backoff_.due(ResendBackoff::Clock::now())) return;
    while (run_.load(std::memory_order_acquire)) {
        std::optional<SendTicket> next = store_.begin_resend(run_, token_hash_);
        if (!next) break;
        if (!send(std::move(*next), false)) return;
        listener_.waiting(store_.waiting(token_hash_), false);
    }
}

void Dispatcher::told_store_failure() {
    if (const auto error = store_.take_write_error()) listener_.state_not_saved(*error);
}

} // namespace alembra
