/*
 * Delivers the gatherings found in the journal to the server and keeps those that could not be
 * sent for a later attempt. A run checks the connection, deals with what an earlier run left
 * behind, then gives control to the follower, which calls back with lines. A recognised gathering
 * goes out at once, or behind those already waiting; pauses are used to resend and to save the
 * read position. The delivery store ties this together: a new gathering and the position after its
 * line are handed to it in one call, before the request leaves.
 */
#include "journal/journal_watcher.h"

#include "delivery/sha256.h"
#include "journal/join_text.h"
#include "journal/reagent_line.h"
#include "journal/utf8.h"
#include "journal/utf8_path.h"

#include <algorithm>
#include <thread>

namespace {

constexpr std::string_view TOKEN_REJECTED = "Token non valido. Controllalo nella pagina Agent.";
constexpr std::string_view CANNOT_CONNECT = "Impossibile connettersi a ";
constexpr std::string_view CONNECTED = "Connessione al server OK.";
constexpr std::string_view LISTENING_STATUS = "In ascolto...";
constexpr std::string_view LISTENING_COLOUR = "#4ade80";
constexpr std::string_view SUBMIT_FAILED = "Errore invio: ";
constexpr std::string_view QUEUED = "In coda per il reinvio: ";
constexpr std::string_view OUTCOME_UNKNOWN = "Esito sconosciuto, non reinviato (il programma si è chiuso durante "
                                             "l'invio): ";
constexpr std::string_view STATE_NOT_SAVED = "Impossibile salvare lo stato delle consegne: ";
constexpr std::string_view LINE_IGNORED = "Riga ignorata: ";
constexpr std::string_view LINE_TOO_LONG = "Riga troppo lunga ignorata";
constexpr std::string_view INTERNAL_ERROR = "Errore interno: ";

constexpr std::size_t IGNORED_LINE_SHOWN = 200; // characters of an ignored line quoted in the log

// Three of a reagent called Salvia reads "+3× Salvia".
std::string gathering_text(const ReagentEvent& event) {
    return join("+", std::to_string(event.quantity), join("× ", event.reagent));
}

} // namespace

// The hash, the folder text and the first resend pause are taken from the members, since the
// parameters have been moved from by then. This needs token_ declared before token_hash_, folder_
// before folder_text_ and options_ before resend_pause_.
JournalWatcher::JournalWatcher(std::string token, std::filesystem::path folder,
                               std::shared_ptr<const std::atomic<bool>> active, std::shared_ptr<RunReporter> reporter,
                               WatcherOptions options)
    : token_(std::move(token)), token_hash_(sha256_hex(token_)), folder_(std::move(folder)),
      folder_text_(utf8_from_path(folder_)), active_(std::move(active)), reporter_(std::move(reporter)),
      options_(std::move(options)), resend_pause_(options_.timings.first_resend_pause) {}

void JournalWatcher::_run() {
    // Nothing may leave the worker thread; whatever escapes the steps below ends the run with a red line.
    try {
        run_checked();
    } catch (const std::exception& e) {
        reporter_->_log(join(INTERNAL_ERROR, e.what()), LogTag::red);
        reporter_->request_stop();
    } catch (...) {
        reporter_->_log(join(INTERNAL_ERROR, "?"), LogTag::red);
        reporter_->request_stop();
    }
}

// A rejected token or a failed check ends the run before the store or the journal is touched, so
// waiting gatherings and the saved position stay as they were.
void JournalWatcher::run_checked() {
    client_.emplace(options_.endpoint, token_);
    const CheckOutcome check = client_->check_connection(options_.timings.check_timeout);
    switch (check.kind) {
    case CheckOutcome::rejected:
        reporter_->_log(std::string(TOKEN_REJECTED), LogTag::red);
        reporter_->request_stop();
        return;
    case CheckOutcome::failed:
        reporter_->_log(join(CANNOT_CONNECT, client_->base_url(), join(": ", check.error)), LogTag::red);
        reporter_->request_stop();
        return;
    case CheckOutcome::accepted:
        reporter_->_log(std::string(CONNECTED), LogTag::green);
        _tail();
        return;
    }
}

void JournalWatcher::_tail() {
    reporter_->_set_status(std::string(LISTENING_STATUS), std::string(LISTENING_COLOUR));
    reporter_->listening();
    DeliveryStore& store = *options_.store;
    store.begin_run();
    // A gathering whose request was under way when the last run ended is only reported: the server
    // may have counted it already.
    if (const auto lost = store.take_interrupted())
        reporter_->_log(join(OUTCOME_UNKNOWN, gathering_text(lost->event)), LogTag::red);
    reporter_->queued(store.waiting(token_hash_));
    resend_when_due(); // what waits from before goes first

    // The position is restored without a fingerprint, so the file's identity and size decide. With
    // 500 saved, the same file now 800 bytes long is read on from 500; one of 300 bytes, or one
    // with another identity, is read from 0.
    std::optional<FilePosition> resume;
    if (const auto saved = store.saved_position(token_hash_, folder_text_))
        resume = FilePosition{saved->file_name, FileIdentity{saved->volume, saved->index}, saved->offset};
    follower_.emplace(folder_, options_.day_file_name, options_.timings, std::move(resume),
                      static_cast<FollowerSink&>(*this));
    // Blocks until the run is stopped.
    follower_->follow();
}

bool JournalWatcher::line(std::string_view text) {
    const LineRecognition recognised = recognise_line(text);
    if (recognised.kind == LineRecognition::gathering)
        submit(recognised.event);
    else if (recognised.kind == LineRecognition::invalid)
        reporter_->_log(join(LINE_IGNORED, first_code_points(text, IGNORED_LINE_SHOWN)), LogTag::red);
    // False makes the follower stop at this line instead of handing over the rest of what it read.
    return active();
}

bool JournalWatcher::overlong() {
    reporter_->_log(std::string(LINE_TOO_LONG), LogTag::red);
    return active();
}

void JournalWatcher::report(std::string message, LogTag tag) {
    reporter_->_log(std::move(message), tag);
}

// The deadline is set before the work, so the work counts towards the pause: with 300 ms asked and
// 120 ms spent resending and saving, 180 ms are slept. Work that takes longer than the pause
// leaves no sleep at all.
void JournalWatcher::pause(std::chrono::milliseconds duration) {
    const auto until = std::chrono::steady_clock::now() + duration;
    resend_when_due();
    save_position_if_moved();
    std::this_thread::sleep_until(until);
}

void JournalWatcher::submit(const ReagentEvent& event) {
    DeliveryStore& store = *options_.store;
    const WaitingEvent waiting{token_hash_, event};
    const auto sending = store.lock_sending();
    // Within line() the follower's position is already the end of this line, so a run resuming
    // from it does not read the gathering again.
    const std::optional<SavedPosition> position = position_to_save();
    if (store.waiting(token_hash_) > 0) {
        // Older gatherings wait to be sent again: this one goes behind them.
        const std::size_t count = store.enqueue(*active_, position, waiting);
        if (count == 0) return; // stopped meanwhile: the next run reads this line again
        // Noted here so that the next pause does not write the same position again.
        last_saved_ = position;
        reporter_->_log(join(QUEUED, std::to_string(count)), LogTag::muted);
        reporter_->queued(count);
        report_store_failure();
        return;
    }
    // The read position is saved before the request leaves: a crash during it can lose the answer, never make
    // the gathering go twice.
    if (!store.begin_send(*active_, position, waiting)) return;
    last_saved_ = position;
    report_store_failure();
    send(waiting, true);
}

// Sends the gathering that the store has on its way; false when it waits to be sent again.
bool JournalWatcher::send(const WaitingEvent& waiting, bool first_attempt) {
    DeliveryStore& store = *options_.store;
    // The store has the gathering marked as on its way during this call; each outcome below must
    // end that state, by dropping the gathering or by putting it back to wait.
    const SubmitOutcome outcome = client_->submit(waiting.event, options_.timings.submit_timeout);
    switch (outcome.kind) {
    case SubmitOutcome::stored:
        store.end_send();
        reporter_->_log("⏺ " + gathering_text(waiting.event) + "  [" + outcome.zone + "]", LogTag::green);
        break;
    case SubmitOutcome::not_stored:
        store.end_send();
        break;
    case SubmitOutcome::failed:
        reporter_->_log(join(SUBMIT_FAILED, outcome.error), LogTag::red);
        if (!outcome.resendable) {
            store.end_send(); // the service may have stored it: sending it again could count it twice
            break;
        }
        const std::size_t count = store.end_send_for_later();
        if (first_attempt) reporter_->_log(join(QUEUED, std::to_string(count)), LogTag::muted);
        reporter_->queued(count);
        // The pause is used first and doubled afterwards: with a first pause of 5 s and a longest
        // of 60 s, failures in a row wait 5, 10, 20, 40, then 60 s.
        next_resend_ = std::chrono::steady_clock::now() + resend_pause_;
        resend_pause_ = std::min(resend_pause_ * 2, options_.timings.longest_resend_pause);
        report_store_failure();
        return false;
    }
    // Reached when the gathering is done with, whether stored, not stored or failed beyond
    // resending, so the next failure starts again from the shortest pause.
    resend_pause_ = options_.timings.first_resend_pause;
    report_store_failure();
    return true;
}

// Sends waiting gatherings one after another until none is left, the run stops or one has to wait
// again. New gatherings do not come through here, so they are not held back by the resend pause
// unless others are already waiting.
void JournalWatcher::resend_when_due() {
    DeliveryStore& store = *options_.store;
    if (std::chrono::steady_clock::now() < next_resend_ || store.waiting(token_hash_) == 0) return;
    const auto sending = store.lock_sending();
    while (active()) {
        const std::optional<WaitingEvent> next = store.begin_resend(*active_, token_hash_);
        if (!next) break;
        // The failed send has already set the next due time; going on would ignore that pause.
        if (!send(*next, false)) return;
        reporter_->queued(store.waiting(token_hash_));
    }
}

void JournalWatcher::save_position_if_moved() {
    const std::optional<SavedPosition> position = position_to_save();
    if (!position || position == last_saved_) return;
    options_.store->save_position(*active_, *position);
    last_saved_ = position;
    report_store_failure();
}

// Empty until the follower exists and has opened a first file, so resending at the start of a run
// saves no position.
std::optional<SavedPosition> JournalWatcher::position_to_save() const {
    if (!follower_) return std::nullopt;
    const std::optional<FilePosition> at = follower_->position();
    if (!at) return std::nullopt;
    return SavedPosition{token_hash_, folder_text_, at->file_name, at->offset, at->identity.volume, at->identity.index};
}

// Called after writes to the store, so that a failed one shows in the log while the run goes on.
void JournalWatcher::report_store_failure() {
    if (const auto error = options_.store->take_write_error())
        reporter_->_log(join(STATE_NOT_SAVED, *error), LogTag::red);
}
