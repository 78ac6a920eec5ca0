#include "delivery/dispatcher.h"

#include <utility>

namespace alembra {

namespace {

// Gatherings marked as on their way by one flushed record (a window): a power cut can leave at most this many
// unknown, and a burst costs one flush a window. After a failure one at a time, so that an outage costs one record
// a try.
constexpr std::size_t SEND_WINDOW = 64;

} // namespace

Dispatcher::Dispatcher(DeliveryStore& store, Submitter& client, std::string token_hash, const RunFlag& run,
                       DispatchTimings timings, TellDelivery tell)
    : store_(store), client_(client), token_hash_(std::move(token_hash)), run_(run), timings_(timings),
      tell_(std::move(tell)), backoff_(timings.first_resend_pause, timings.longest_resend_pause) {}

void Dispatcher::begin() {
    for (WaitingInLostFolder& lost : store_.take_waiting_elsewhere())
        tell_(std::move(lost));
    for (const OwnedEvent& lost : store_.take_interrupted())
        tell_(OutcomeUnknown{lost.event});
    if (const std::size_t taken = store_.take_from_refused(run_, token_hash_)) tell_(TakenFromRefused{taken});
    if (const std::size_t others = store_.waiting_count_for_others(token_hash_)) tell_(WaitingForOthers{others});
    check_write_error();
    tell_queue(store_.waiting_count(token_hash_), false);
    resend_when_due();
}

void Dispatcher::hold_read(const ReagentEvent& event) {
    held_.push_back(OwnedEvent{token_hash_, event});
}

bool Dispatcher::look_done(const std::optional<SavedPosition>& read_to) {
    if (held_.empty()) return true;
    // While older ones wait for their pause, the state cannot be written or the token was refused, these wait too.
    const bool may_send = !sending_failed_ && !state_unsaved_ && !token_rejected_;
    DeliveryStore::Added added = store_.add(run_, read_to, std::exchange(held_, {}), may_send, SEND_WINDOW);
    if (added.refused) {
        if (!std::exchange(state_full_, true)) tell_(StateFull{});
        resend_when_due(); // only sending makes room
        return false;
    }
    state_full_ = false;
    if (!added.batch && added.queued == 0) return true; // stopped meanwhile: the next run reads these lines again
    if (read_to) last_saved_[read_to->file_name] = *read_to;
    check_write_error();
    if (!added.batch) {
        tell_queue(added.queued, true);
        return true;
    }
    send(std::move(*added.batch), true);
    // The rest of a large read follows window by window, as long as sending works.
    if (!sending_failed_ && !token_rejected_ && store_.waiting_count(token_hash_) > 0) send_waiting();
    return true;
}

void Dispatcher::use_idle_time(const std::vector<SavedPosition>& read_to) {
    resend_when_due();
    for (const SavedPosition& position : read_to) {
        SavedPosition& last = last_saved_[position.file_name];
        if (last == position) continue;
        store_.save_position(run_, position);
        last = position;
    }
    // Deleted, replaced by an older copy or by something else meanwhile, the file at the state's path would keep
    // nothing of what is appended from now on: the whole state is written there again.
    store_.keep_file_in_place();
    check_write_error();
}

void Dispatcher::run_ends() {
    store_.keep_file_in_place();
    check_write_error();
}

void Dispatcher::send(SendBatch batch, bool first_attempt) {
    while (const OwnedEvent* next = batch.next()) {
        const SubmitOutcome outcome = client_.submit(next->event, timings_.submit_timeout);
        const ReagentEvent event = next->event;
        switch (outcome.kind) {
        case SubmitOutcome::stored:
            batch.done();
            tell_(Delivered{event, outcome.zone});
            break;
        case SubmitOutcome::not_stored:
            batch.done();
            break;
        case SubmitOutcome::rejected:
            // The service took nothing: this one and the rest wait under their token for a valid one.
            tell_queue(batch.wait_again(), true);
            store_.token_refused(token_hash_);
            token_rejected_ = true;
            tell_(TokenRejected{});
            return;
        case SubmitOutcome::failed:
            tell_(SendFailed{outcome.failure});
            if (!outcome.resendable) {
                batch.done(); // the service may have stored it: sending it again could count it twice
                tell_(GivenUp{event});
                break;
            }
            tell_queue(batch.wait_again(), first_attempt);
            sending_failed_ = true;
            backoff_.failed(ResendBackoff::Clock::now(), outcome.retry_after);
            check_write_error();
            return;
        }
        sending_failed_ = false;
        backoff_.succeeded();
        // A stop takes effect after the request under way: the rest waits for the next run.
        if (!run_.load(std::memory_order_acquire)) return;
    }
    if (store_.write_error()) { // the next could not be recorded as going out: the rest waits
        check_write_error();
        tell_queue(batch.wait_again(), false);
    }
}

void Dispatcher::resend_when_due() {
    if (token_rejected_ || !backoff_.due(ResendBackoff::Clock::now())) return;
    if (!state_writable()) return;
    send_waiting();
}

void Dispatcher::send_waiting() {
    while (run_.load(std::memory_order_acquire) && !token_rejected_) {
        std::optional<SendBatch> batch = store_.take_waiting(run_, token_hash_, sending_failed_ ? 1 : SEND_WINDOW);
        if (!batch) {
            check_write_error(); // none left, or they could not be marked as on their way
            break;
        }
        send(std::move(*batch), false);
        tell_queue(store_.waiting_count(token_hash_), false);
        if (sending_failed_) break; // again after the pause
    }
}

// Whether the state can be written now; while it could not, each call (after the pause) tries writing it whole.
bool Dispatcher::state_writable() {
    if (!state_unsaved_) return true;
    if (!store_.write_again()) {
        backoff_.failed(ResendBackoff::Clock::now());
        return false;
    }
    state_unsaved_ = false;
    sending_failed_ = false;
    backoff_.succeeded();
    tell_(StateSavedAgain{});
    return true;
}

void Dispatcher::check_write_error() {
    if (state_unsaved_) return;
    if (const auto error = store_.write_error()) {
        state_unsaved_ = true;
        backoff_.failed(ResendBackoff::Clock::now());
        tell_(StateNotSaved{*error});
    }
}

void Dispatcher::tell_queue(std::size_t length, bool grew) {
    tell_(ResendQueue{length, grew});
}

} // namespace alembra
