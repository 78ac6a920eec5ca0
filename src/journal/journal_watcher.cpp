#include "journal/journal_watcher.h"

#include "journal/reagent_line.h"
#include "journal/utf8.h"

#include <system_error>
#include <thread>

namespace {

constexpr std::string_view TOKEN_REJECTED = "Token non valido. Controllalo nella pagina Agent.";
constexpr std::string_view CANNOT_CONNECT = "Impossibile connettersi a ";
constexpr std::string_view CONNECTED = "Connessione al server OK.";
constexpr std::string_view LISTENING_STATUS = "In ascolto...";
constexpr std::string_view LISTENING_COLOUR = "#4ade80";
constexpr std::string_view WAITING_FOR = "In attesa di ";
constexpr std::string_view FOLLOWING = "In ascolto: ";
constexpr std::string_view SUBMIT_FAILED = "Errore invio: ";
constexpr std::string_view READ_FAILED = "Errore lettura file: ";
constexpr std::string_view LINE_IGNORED = "Riga ignorata: ";
constexpr std::string_view LINE_TOO_LONG = "Riga troppo lunga ignorata";
constexpr std::string_view INTERNAL_ERROR = "Errore interno: ";

constexpr std::size_t IGNORED_LINE_SHOWN = 200; // characters of an ignored line quoted in the log
constexpr std::size_t READ_CHUNK = 64 * 1024;

std::string join(std::string_view a, std::string_view b, std::string_view c = {}) {
    std::string text;
    text.reserve(a.size() + b.size() + c.size());
    return text.append(a).append(b).append(c);
}

std::filesystem::path utf8_path(const std::string& text) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

} // namespace

JournalWatcher::JournalWatcher(std::string token, std::filesystem::path folder,
                               std::shared_ptr<const std::atomic<bool>> active, std::shared_ptr<RunReporter> reporter,
                               WatcherOptions options)
    : token_(std::move(token)), folder_(std::move(folder)), active_(std::move(active)), reporter_(std::move(reporter)),
      options_(std::move(options)) {}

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
    buffer_ = std::make_unique<char[]>(READ_CHUNK);

    while (active()) {
        const std::string today = options_.day_file_name();
        const std::filesystem::path path = folder_ / utf8_path(today);
        std::error_code ignored;
        if (!std::filesystem::exists(path, ignored)) {
            read_next_file_from_start(); // whatever shows up here was written while we were following
            reporter_->_log(join(WAITING_FOR, today, "..."), LogTag::muted);
            for (int step = 0; step < options_.timings.missing_steps; ++step) {
                if (!active()) return;
                std::this_thread::sleep_for(options_.timings.missing_step);
            }
            continue;
        }
        if (!follow(today, path)) return;
    }
}

// Follows one day's file. False when the run was stopped, true to look for the day's file again.
bool JournalWatcher::follow(const std::string& today, const std::filesystem::path& path) {
    ReadOnlyFile file;
    std::string error;
    if (!open_at_read_position(file, today, path, error)) {
        file.close();
        pause_after_read_failure(error);
        return true;
    }
    reporter_->_log(join(FOLLOWING, today), LogTag::gold);

    while (active()) {
        std::size_t count = 0;
        if (!file.read(buffer_.get(), READ_CHUNK, count, error)) {
            file.close();
            pause_after_read_failure(error);
            return true;
        }
        if (count == 0) {
            if (options_.day_file_name() != today) {
                // A new day: the old file's unfinished last line is handled as it stands, the new file is read
                // from its start.
                const bool go_on = splitter_.finish(*this);
                read_next_file_from_start();
                return go_on;
            }
            std::this_thread::sleep_for(options_.timings.idle_poll);
            continue;
        }
        position_->offset += count;
        if (!splitter_.feed(std::string_view(buffer_.get(), count), *this)) return false;
    }
    return false;
}

bool JournalWatcher::open_at_read_position(ReadOnlyFile& file, const std::string& today,
                                           const std::filesystem::path& path, std::string& error) {
    std::uint64_t size = 0;
    if (!file.open(path, error) || !file.size(size, error)) return false;
    const std::uint64_t start = start_offset(position_, today, size, skip_existing_);
    // Picking up exactly where reading stopped keeps a held part of a line: its rest comes next.
    if (!(position_ && position_->name == today && position_->offset == start)) splitter_.reset();
    if (!file.seek(start, error)) return false;
    position_ = ReadPosition{today, start};
    skip_existing_ = false;
    return true;
}

void JournalWatcher::read_next_file_from_start() {
    skip_existing_ = false;
    position_.reset();
}

void JournalWatcher::pause_after_read_failure(const std::string& error) {
    reporter_->_log(join(READ_FAILED, error), LogTag::red);
    std::this_thread::sleep_for(options_.timings.read_failure_pause); // the flag is looked at afterwards
}

bool JournalWatcher::line(std::string_view text) {
    const LineRecognition recognised = recognise_line(text);
    if (recognised.kind == LineRecognition::gathering)
        submit(recognised.event);
    else if (recognised.kind == LineRecognition::invalid)
        reporter_->_log(join(LINE_IGNORED, first_code_points(text, IGNORED_LINE_SHOWN)), LogTag::red);
    return active();
}

bool JournalWatcher::overlong() {
    reporter_->_log(std::string(LINE_TOO_LONG), LogTag::red);
    return active();
}

void JournalWatcher::submit(const ReagentEvent& event) {
    const SubmitOutcome outcome = client_->submit(event, options_.timings.submit_timeout);
    switch (outcome.kind) {
    case SubmitOutcome::stored:
        reporter_->_log("⏺ +" + std::to_string(event.quantity) + "× " + event.reagent + "  [" + outcome.zone + "]",
                        LogTag::green);
        break;
    case SubmitOutcome::failed:
        reporter_->_log(join(SUBMIT_FAILED, outcome.error), LogTag::red);
        break;
    case SubmitOutcome::not_stored:
        break;
    }
}
