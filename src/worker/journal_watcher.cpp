#include "worker/journal_watcher.h"

#include "collect/collect_client.h"
#include "delivery/delivery_store.h"
#include "delivery/dispatcher.h"
#include "delivery/sha256.h"
#include "journal/join_text.h"
#include "journal/reagent_line.h"
#include "journal/utf8.h"
#include "platform/thread_guard.h"

#include <cassert>
#include <thread>

namespace alembra {

namespace {

constexpr std::string_view TOKEN_REJECTED = "Token non valido. Controllalo nella pagina Agent.";
constexpr std::string_view CANNOT_CONNECT = "Impossibile connettersi a ";
constexpr std::string_view CONNECTED = "Connessione al server OK.";
constexpr std::string_view LISTENING_STATUS = "In ascolto...";
constexpr std::string_view LISTENING_COLOUR = "#4ade80";
constexpr std::string_view SUBMIT_FAILED = "Errore invio: ";
constexpr std::string_view QUEUED = "In coda per il reinvio: ";
constexpr std::string_view TAKEN_FROM_REFUSED = "Raccolte rifiutate con il token precedente, ora inviate con questo: ";
constexpr std::string_view WAITING_FOR_OTHERS = "In attesa per un altro token: ";
constexpr std::string_view STATE_FULL = "Troppe raccolte in coda: le nuove restano nel diario finché quelle in coda "
                                        "non sono inviate.";
constexpr std::string_view GIVEN_UP = "Non reinviato (il server potrebbe averlo già ricevuto): ";
constexpr std::string_view OUTCOME_UNKNOWN = "Esito sconosciuto, non reinviato (il programma si è chiuso durante "
                                             "l'invio): ";
constexpr std::string_view STATE_NOT_SAVED = "Impossibile salvare lo stato delle consegne: ";
constexpr std::string_view STATE_SAVED_AGAIN = "Stato delle consegne di nuovo salvato: gli invii riprendono.";
constexpr std::string_view PAUSED_STATUS = "In pausa: stato non salvabile";
constexpr std::string_view PAUSED_COLOUR = "#f59e0b";
constexpr std::string_view LINE_IGNORED = "Riga ignorata: ";
constexpr std::string_view LINE_TOO_LONG = "Riga troppo lunga ignorata";
constexpr std::string_view INTERNAL_ERROR = "Errore interno: ";

constexpr std::size_t IGNORED_LINE_SHOWN = 200; // characters of an ignored line quoted in the log

std::string gathering_text(const ReagentEvent& event) {
    return join("+", std::to_string(event.quantity), join("× ", event.reagent));
}

// Following the journal with a run of its own: hands each gathering to the dispatcher and reports what becomes of
// it; the follower's idle time is the dispatcher's time to send again and to save the read position.
class FollowingRun : private FollowerSink, private DispatchListener {
public:
    FollowingRun(const std::filesystem::path& folder, const std::string& token, CollectClient& client,
                 const RunFlag& active, RunReporter& reporter, const WatcherOptions& options, DeliveryStore& store)
        : token_hash_(sha256_hex(token)), active_(active), reporter_(reporter),
          dispatcher_(store, client, token_hash_, active, options.timings, *this) {
        dispatcher_.begin(); // what waits from before goes first
        std::optional<FilePosition> resume;
        if (const auto saved = store.saved_position()) {
            resume = FilePosition{saved->file_name, FileIdentity{saved->volume, saved->index}, saved->offset};
            if (saved->head && saved->tail) resume->fingerprint = Fingerprint{*saved->head, *saved->tail};
        }
        follower_.emplace(folder, options.day_file_name, options.timings, std::move(resume),
                          static_cast<FollowerSink&>(*this));
    }

    void follow() { follower_->follow(); }

private:
    std::optional<SavedPosition> read_position() {
        const std::optional<FilePosition> at = follower_ ? follower_->position() : std::nullopt;
        if (!at) return std::nullopt;
        SavedPosition saved{token_hash_, at->file_name, at->offset, at->identity.volume, at->identity.index};
        if (at->fingerprint) {
            saved.head = at->fingerprint->head;
            saved.tail = at->fingerprint->tail;
        }
        return saved;
    }

    // What the follower hands over.
    bool line(std::string_view text) override {
        run_thread_.check();
        const LineRecognition recognised = recognise_line(text);
        if (recognised.kind == LineRecognition::gathering)
            dispatcher_.read(recognised.event);
        else if (recognised.kind == LineRecognition::invalid)
            reporter_._log(join(LINE_IGNORED, first_code_points(text, IGNORED_LINE_SHOWN)), LogTag::red);
        return active();
    }
    bool overlong() override {
        reporter_._log(std::string(LINE_TOO_LONG), LogTag::red);
        return active();
    }
    void report(std::string message, LogTag tag) override { reporter_._log(std::move(message), tag); }
    bool look_done() override {
        run_thread_.check();
        return dispatcher_.look_done(read_position());
    }
    void idle_for(std::chrono::milliseconds duration) override {
        run_thread_.check();
        const auto until = std::chrono::steady_clock::now() + duration;
        dispatcher_.use_idle_time(read_position());
        std::this_thread::sleep_until(until);
    }
    bool active() const override { return active_.load(std::memory_order_acquire); }

    // What becomes of the gatherings.
    void delivered(const ReagentEvent& event, const std::string& zone) override {
        reporter_._log("⏺ " + gathering_text(event) + "  [" + zone + "]", LogTag::green);
    }
    void send_failed(const std::string& error) override { reporter_._log(join(SUBMIT_FAILED, error), LogTag::red); }
    void given_up(const ReagentEvent& event) override {
        reporter_._log(join(GIVEN_UP, gathering_text(event)), LogTag::muted);
    }
    void waiting(std::size_t count, bool newly_queued) override {
        if (newly_queued) reporter_._log(join(QUEUED, std::to_string(count)), LogTag::muted);
        reporter_.queued(count);
    }
    void outcome_unknown(const ReagentEvent& event) override {
        reporter_._log(join(OUTCOME_UNKNOWN, gathering_text(event)), LogTag::red);
    }
    void state_set_aside(const std::string& why) override { reporter_._log(why, LogTag::red); }
    void state_not_saved(const std::string& error) override {
        reporter_._log(join(STATE_NOT_SAVED, error), LogTag::red);
        reporter_._set_status(std::string(PAUSED_STATUS), std::string(PAUSED_COLOUR));
    }
    void state_saved_again() override {
        reporter_._log(std::string(STATE_SAVED_AGAIN), LogTag::muted);
        reporter_._set_status(std::string(LISTENING_STATUS), std::string(LISTENING_COLOUR));
    }
    void taken_from_refused(std::size_t count) override {
        reporter_._log(join(TAKEN_FROM_REFUSED, std::to_string(count)), LogTag::muted);
    }
    void waiting_for_others(std::size_t count) override {
        reporter_._log(join(WAITING_FOR_OTHERS, std::to_string(count)), LogTag::muted);
    }
    void state_full() override { reporter_._log(std::string(STATE_FULL), LogTag::muted); }
    void token_rejected() override {
        reporter_._log(std::string(TOKEN_REJECTED), LogTag::red);
        reporter_.request_stop();
    }

    // The follower calls back on the run's own thread: the dispatcher and the reporter's worker side belong to it
    // alone.
    ThreadGuard run_thread_;
    std::string token_hash_;
    const RunFlag& active_;
    RunReporter& reporter_;
    Dispatcher dispatcher_;
    std::optional<JournalFollower> follower_;
};

} // namespace

JournalWatcher::JournalWatcher(std::string token, std::filesystem::path folder, SharedRunFlag active,
                               std::shared_ptr<RunReporter> reporter, WatcherOptions options)
    : token_(std::move(token)), folder_(std::move(folder)), active_(std::move(active)), reporter_(std::move(reporter)),
      options_(std::move(options)) {
    if (!options_.store) options_.store = std::make_shared<DeliveryStore>();
}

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

void JournalWatcher::run_checked() {
    // The folder's state is read here, off the window's thread; a state file that was not one is told at once,
    // whatever the check says next.
    if (const auto problem = options_.store->take_opening_problem()) reporter_->_log(*problem, LogTag::red);
    if (const auto note = options_.store->take_opening_note()) reporter_->_log(*note, LogTag::muted);
    CollectClient client(options_.endpoint, token_);
    const CheckOutcome check = client.check_connection(options_.timings.check_timeout);
    switch (check.kind) {
    case CheckOutcome::rejected:
        options_.store->token_refused(sha256_hex(token_));
        reporter_->_log(std::string(TOKEN_REJECTED), LogTag::red);
        reporter_->request_stop();
        return;
    case CheckOutcome::failed:
        reporter_->_log(join(CANNOT_CONNECT, client.base_url(), join(": ", check.error)), LogTag::red);
        reporter_->request_stop();
        return;
    case CheckOutcome::accepted:
        reporter_->_log(std::string(CONNECTED), LogTag::green);
        _tail(client);
        return;
    }
}

void JournalWatcher::_tail(CollectClient& client) {
    reporter_->_set_status(std::string(LISTENING_STATUS), std::string(LISTENING_COLOUR));
    reporter_->listening();
    FollowingRun(folder_, token_, client, *active_, *reporter_, options_, *options_.store).follow();
}

} // namespace alembra
