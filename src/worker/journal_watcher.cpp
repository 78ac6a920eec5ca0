#include "worker/journal_watcher.h"

#include "collect/collect_client.h"
#include "collect/reagent_event.h"
#include "delivery/delivery_store.h"
#include "delivery/dispatcher.h"
#include "delivery/sha256.h"
#include "journal/reagent_line.h"
#include "journal/utf8.h"
#include "platform/thread_guard.h"

#include <cassert>
#include <thread>

namespace alembra {

namespace {

constexpr std::size_t IGNORED_LINE_SHOWN = 200; // characters of an ignored line quoted in the log

ReagentEvent to_send(JournalGathering gathering) {
    return {std::move(gathering.timestamp), std::move(gathering.reagent), gathering.quantity};
}

RunEvent about(RunEvent::Kind kind, const ReagentEvent& gathering) {
    return {.kind = kind, .subject = gathering.reagent, .count = gathering.quantity};
}

RunEvent with_error(RunEvent::Kind kind, std::string error) {
    return {.kind = kind, .error = std::move(error)};
}

RunEvent with_count(RunEvent::Kind kind, std::uint64_t count) {
    return {.kind = kind, .count = count};
}

RunEvent from_state_problem(const StateProblem& problem) {
    return {.kind = problem.kind == StateProblem::torn ? RunEvent::state_torn : RunEvent::state_unreadable,
            .subject = problem.kept_as,
            .error = problem.error,
            .detail = problem.keeping_error,
            .count = problem.lost_gatherings,
            .first_line = problem.first_line,
            .last_line = problem.last_line};
}

RunEvent::Kind event_kind(FollowerNotice::Kind kind) {
    switch (kind) {
    case FollowerNotice::waiting_for_file:
        return RunEvent::waiting_for_file;
    case FollowerNotice::following:
        return RunEvent::following;
    case FollowerNotice::resumed:
        return RunEvent::resumed;
    case FollowerNotice::replaced:
        return RunEvent::replaced;
    case FollowerNotice::cut_short:
        return RunEvent::cut_short;
    case FollowerNotice::rewritten:
        return RunEvent::rewritten;
    case FollowerNotice::read_failed:
        return RunEvent::read_failed;
    }
    return RunEvent::read_failed;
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
        LineRecognition recognised = recognise_line(text);
        if (recognised.kind == LineRecognition::gathering)
            dispatcher_.read(to_send(std::move(recognised.event)));
        else if (recognised.kind == LineRecognition::invalid)
            reporter_.report(
                {.kind = RunEvent::line_ignored, .subject = std::string(first_code_points(text, IGNORED_LINE_SHOWN))});
        return active();
    }
    bool overlong() override {
        reporter_.report({.kind = RunEvent::line_too_long});
        return active();
    }
    void notice(FollowerNotice notice) override {
        reporter_.report({.kind = event_kind(notice.kind),
                          .subject = std::move(notice.file_name),
                          .error = std::move(notice.error)});
    }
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
        RunEvent delivered = about(RunEvent::delivered, event);
        delivered.detail = zone;
        reporter_.report(std::move(delivered));
    }
    void send_failed(const std::string& error) override { reporter_.report(with_error(RunEvent::send_failed, error)); }
    void given_up(const ReagentEvent& event) override { reporter_.report(about(RunEvent::given_up, event)); }
    void waiting(std::size_t count, bool newly_queued) override {
        if (newly_queued) reporter_.report(with_count(RunEvent::queued, count));
        reporter_.report(with_count(RunEvent::waiting, count));
    }
    void outcome_unknown(const ReagentEvent& event) override {
        reporter_.report(about(RunEvent::outcome_unknown, event));
    }
    void state_set_aside(const StateProblem& problem) override { reporter_.report(from_state_problem(problem)); }
    void state_not_saved(const std::string& error) override {
        reporter_.report(with_error(RunEvent::state_not_saved, error));
    }
    void state_saved_again() override { reporter_.report({.kind = RunEvent::state_saved_again}); }
    void taken_from_refused(std::size_t count) override {
        reporter_.report(with_count(RunEvent::taken_from_refused, count));
    }
    void waiting_for_others(std::size_t count) override {
        reporter_.report(with_count(RunEvent::waiting_for_others, count));
    }
    void state_full() override { reporter_.report({.kind = RunEvent::state_full}); }
    void token_rejected() override {
        reporter_.report({.kind = RunEvent::token_rejected});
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
    // Nothing may leave the worker thread; whatever escapes the steps below ends the run, told as an internal error.
    try {
        run_checked();
    } catch (const std::exception& e) {
        reporter_->report(with_error(RunEvent::internal_error, e.what()));
        reporter_->request_stop();
    } catch (...) {
        reporter_->report(with_error(RunEvent::internal_error, "?"));
        reporter_->request_stop();
    }
}

void JournalWatcher::run_checked() {
    // The folder's state is read here, off the window's thread; a state file that was not one is told at once,
    // whatever the check says next.
    if (const auto problem = options_.store->take_opening_problem()) reporter_->report(from_state_problem(*problem));
    if (auto folder = options_.store->take_taken_over_from())
        reporter_->report({.kind = RunEvent::state_taken_over, .subject = std::move(*folder)});
    CollectClient client(options_.endpoint, token_);
    use_system_proxy(client);
    const CheckOutcome check = client.check_connection(options_.timings.check_timeout);
    switch (check.kind) {
    case CheckOutcome::rejected:
        options_.store->token_refused(sha256_hex(token_));
        reporter_->report({.kind = RunEvent::token_rejected});
        reporter_->request_stop();
        return;
    case CheckOutcome::failed:
        reporter_->report({.kind = RunEvent::cannot_connect, .subject = client.base_url(), .error = check.error});
        reporter_->request_stop();
        return;
    case CheckOutcome::accepted:
        reporter_->report({.kind = RunEvent::connected});
        _tail(client);
        return;
    }
}

// Asked once per run, so that a change in the settings takes effect at the next start.
void JournalWatcher::use_system_proxy(CollectClient& client) {
    if (!options_.system_proxy) return;
    SystemProxy proxy = options_.system_proxy(client.url());
    if (!proxy.error.empty())
        reporter_->report({.kind = RunEvent::proxy_script_failed, .subject = proxy.script_url, .error = proxy.error});
    if (proxy.kind != SystemProxy::none)
        reporter_->report(
            {.kind = proxy.source == SystemProxy::detected ? RunEvent::system_proxy_detected : RunEvent::system_proxy,
             .subject = proxy.address,
             .detail = proxy.source == SystemProxy::script ? proxy.script_url : std::string()});
    client.use_system_proxy(proxy);
}

void JournalWatcher::_tail(CollectClient& client) {
    reporter_->report({.kind = RunEvent::listening});
    FollowingRun(folder_, token_, client, *active_, *reporter_, options_, *options_.store).follow();
}

} // namespace alembra
