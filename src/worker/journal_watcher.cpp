#include "worker/journal_watcher.h"

#include "collect/collect_client.h"
#include "collect/reagent_event.h"
#include "delivery/delivery_store.h"
#include "delivery/dispatcher.h"
#include "delivery/sha256.h"
#include "journal/day_files_search.h"
#include "journal/reagent_line.h"
#include "journal/utf8.h"
#include "platform/thread_guard.h"
#include "platform/utf8_path.h"
#include "platform/wipe.h"

#include <cassert>
#include <thread>

namespace alembra {

namespace {

constexpr std::size_t IGNORED_LINE_SHOWN = 200; // characters of an ignored line quoted in the log

// Following the journal with a run of its own: hands each gathering to the dispatcher, whose facts go to the
// reporter as they are; the follower's idle time is the dispatcher's time to send again and to save the read
// position.
class FollowingRun : private FollowerSink {
public:
    FollowingRun(const std::filesystem::path& folder, std::string token_hash, CollectClient& client,
                 const RunFlag& active, RunReporter& reporter, const WatcherOptions& options, DeliveryStore& store)
        : folder_(folder), token_hash_(std::move(token_hash)), active_(active), reporter_(reporter),
          dispatcher_(store, client, token_hash_, active, options.timings, [&reporter](DeliveryFact fact) {
              const bool ends_run = std::holds_alternative<TokenRejected>(fact);
              reporter.report(std::move(fact));
              if (ends_run) reporter.request_stop();
          }) {
        dispatcher_.begin(); // what waits from before goes first
        std::vector<FilePosition> resume;
        for (const SavedPosition& saved : store.saved_positions()) {
            FilePosition& from = resume.emplace_back(
                FilePosition{saved.file_name, FileIdentity{saved.volume, saved.index}, saved.offset});
            if (saved.head && saved.tail) from.fingerprint = Fingerprint{*saved.head, *saved.tail};
            from.born = saved.born;
            from.size = saved.size;
        }
        follower_.emplace(folder, options.day_file_name, options.timings, std::move(resume),
                          static_cast<FollowerSink&>(*this));
    }

    void follow() {
        follower_->follow();
        dispatcher_.run_ends();
    }

private:
    SavedPosition saved_position(const FilePosition& at) const {
        SavedPosition saved{token_hash_, at.file_name, at.offset, at.identity.volume, at.identity.index};
        if (at.fingerprint) {
            saved.head = at.fingerprint->head;
            saved.tail = at.fingerprint->tail;
        }
        saved.born = at.born;
        saved.size = at.size;
        return saved;
    }
    std::optional<SavedPosition> read_position() {
        const std::optional<FilePosition> at = follower_ ? follower_->position() : std::nullopt;
        if (!at) return std::nullopt;
        return saved_position(*at);
    }
    // Where each file was read to, as its reader handed it over, for those that moved since they were last kept.
    std::vector<SavedPosition> moved_positions() {
        std::vector<SavedPosition> moved;
        if (follower_)
            for (const FilePosition& at : follower_->take_changed_positions())
                moved.push_back(saved_position(at));
        return moved;
    }

    // What the follower hands over.
    bool line(std::string_view text) override {
        run_thread_.check();
        LineRecognition recognised = recognise_line(text);
        if (recognised.kind == LineRecognition::gathering)
            dispatcher_.hold_read(std::move(recognised.event));
        else if (recognised.kind == LineRecognition::invalid)
            reporter_.report(LineIgnored{std::string(first_code_points(text, IGNORED_LINE_SHOWN))});
        return active();
    }
    bool overlong() override {
        reporter_.report(LineTooLong{});
        return active();
    }
    void notice(FollowerNotice notice) override {
        const bool first_wait = notice.kind == FollowerNotice::waiting_for_file && !folder_searched_;
        reporter_.report(std::move(notice));
        if (first_wait) search_folder();
    }
    // Once per run: a folder that holds no day file at all is likely the wrong one, and the right one often lies
    // below it. Looked at here, on the run's thread, never the window's.
    void search_folder() {
        folder_searched_ = true;
        const DayFilesSearch found = search_day_files(folder_);
        if (!found.in_folder) reporter_.report(NoDayFiles{found.below ? utf8_from_path(*found.below) : std::string()});
    }
    bool look_done() override {
        run_thread_.check();
        return dispatcher_.look_done(read_position());
    }
    void idle_for(std::chrono::milliseconds duration) override {
        run_thread_.check();
        const auto until = std::chrono::steady_clock::now() + duration;
        dispatcher_.use_idle_time(moved_positions());
        std::this_thread::sleep_until(until);
    }
    bool active() const override { return active_.load(std::memory_order_acquire); }

    // The follower calls back on the run's own thread: the dispatcher and the reporter's worker side belong to it
    // alone.
    ThreadGuard run_thread_;
    std::filesystem::path folder_;
    bool folder_searched_ = false;
    // Declared before dispatcher_, which is constructed from it: members are initialised in the
    // order of declaration, whatever the initialiser list says.
    std::string token_hash_;
    // The flag and the reporter are borrowed from the JournalWatcher, which must outlive this
    // object.
    const RunFlag& active_;
    RunReporter& reporter_;
    Dispatcher dispatcher_;
    // Declared last and so destroyed first, while the dispatcher its callbacks use still exists.
    std::optional<JournalFollower> follower_;
};

} // namespace

JournalWatcher::JournalWatcher(std::string token, std::filesystem::path folder, SharedRunFlag active,
                               std::shared_ptr<RunReporter> reporter, WatcherOptions options)
    : token_(std::move(token)), token_hash_(sha256_hex(token_)), folder_(std::move(folder)), active_(std::move(active)),
      reporter_(std::move(reporter)), options_(std::move(options)) {
    if (!options_.store) options_.store = std::make_shared<DeliveryStore>();
}

void JournalWatcher::_run() {
    // Nothing may leave the worker thread; whatever escapes the steps below ends the run, told as an internal error.
    try {
        run_checked();
    } catch (const std::exception& e) {
        reporter_->report(InternalError{e.what()});
        reporter_->request_stop();
    } catch (...) {
        reporter_->report(InternalError{"?"});
        reporter_->request_stop();
    }
}

void JournalWatcher::run_checked() {
    // The folder's state is read here, off the window's thread; a state file that was not one is told at once,
    // whatever the check says next.
    if (const auto problem = options_.store->take_opening_problem()) reporter_->report(DeliveryFact{*problem});
    if (auto folder = options_.store->take_taken_over_from())
        reporter_->report(DeliveryFact{StateTakenOver{std::move(*folder)}});
    // The client keeps the run's one copy of the token.
    CollectClient client(options_.endpoint, std::move(token_));
    wipe(token_);
    use_system_proxy(client);
    const CheckOutcome check = client.check_connection(options_.timings.check_timeout);
    if (check.kind == CheckOutcome::rejected) options_.store->token_refused(token_hash_);
    reporter_->report(ConnectionChecked{check, client.base_url()});
    if (check.kind != CheckOutcome::accepted) return reporter_->request_stop();
    _tail(client);
}

// Asked once per run, so that a change in the settings takes effect at the next start.
void JournalWatcher::use_system_proxy(CollectClient& client) {
    if (!options_.system_proxy) return;
    SystemProxy proxy = options_.system_proxy(client.url());
    if (!proxy.error.empty()) reporter_->report(ProxyScriptFailed{proxy.script_url, proxy.error});
    if (proxy.kind != SystemProxy::none) reporter_->report(ProxyChosen{proxy});
    client.use_system_proxy(proxy);
}

void JournalWatcher::_tail(CollectClient& client) {
    reporter_->report(Listening{});
    FollowingRun(folder_, token_hash_, client, *active_, *reporter_, options_, *options_.store).follow();
}

} // namespace alembra
