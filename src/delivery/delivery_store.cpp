#include "delivery/delivery_store.h"

#include "platform/boot_clock.h"
#include "platform/durable_files.h"
#include "platform/utf8_path.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace alembra {

namespace {

// The file is rewritten as its state alone once it has grown past this and past three times what that took, so
// that rewriting costs a constant share of the appending, however much waits.
constexpr std::uint64_t REWRITE_AT_LEAST = 1024 * 1024;
constexpr std::size_t READ_CHUNK = 256 * 1024;
// The reader takes files up to this size. The writer writes a state whole only up to a quarter of it, so that a
// file grown to three times its state before it is rewritten still reads; past that it appends, and appends
// nothing that would make the file too large to read.
constexpr std::uint64_t MAX_STATE_FILE_BYTES = 256 * 1024 * 1024;

std::string now_for_file_name() {
    const std::tm now = local_time_now();
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", now.tm_year + 1900, now.tm_mon + 1, now.tm_mday,
                  now.tm_hour, now.tm_min, now.tm_sec);
    return text;
}

FileResult<std::string> read_whole(const std::filesystem::path& file) {
    ReadOnlyFile in;
    if (const FileOutcome opened = in.open(file); !opened) return {false, opened.error};
    if (const FileResult<std::uint64_t> size = in.size(); size && size.value > MAX_STATE_FILE_BYTES)
        return {false, "supera " + std::to_string(MAX_STATE_FILE_BYTES >> 20) + " MiB"};
    std::string text;
    std::string chunk(READ_CHUNK, '\0');
    for (;;) {
        const FileResult<std::size_t> got = in.read(chunk.data(), chunk.size());
        if (!got) return {false, got.error};
        if (got.value == 0) return {true, {}, std::move(text)};
        if (text.size() + got.value > MAX_STATE_FILE_BYTES)
            return {false, "supera " + std::to_string(MAX_STATE_FILE_BYTES >> 20) + " MiB"};
        text.append(chunk.data(), got.value);
    }
}

} // namespace

SendBatch::SendBatch(DeliveryStore& store, std::unique_lock<std::mutex> sending, std::vector<std::uint64_t> numbers,
                     std::vector<WaitingEvent> gatherings)
    : store_(&store), sending_(std::move(sending)), numbers_(std::move(numbers)), gatherings_(std::move(gatherings)) {}

SendBatch::SendBatch(SendBatch&& other) noexcept
    : store_(std::exchange(other.store_, nullptr)), sending_(std::move(other.sending_)),
      numbers_(std::move(other.numbers_)), gatherings_(std::move(other.gatherings_)),
      next_(std::exchange(other.next_, 0)), handed_out_(std::exchange(other.handed_out_, false)) {}

SendBatch::~SendBatch() {
    if (!store_) return;
    if (handed_out_) end_handed_out(true);
    if (next_ < numbers_.size()) wait_again();
}

const WaitingEvent* SendBatch::next() {
    if (!store_ || handed_out_ || next_ >= numbers_.size()) return nullptr;
    if (!store_->going_out(numbers_[next_])) return nullptr; // not recorded: it does not leave
    handed_out_ = true;
    return &gatherings_[next_];
}

void SendBatch::arrived() {
    end_handed_out(true);
}

void SendBatch::given_up() {
    end_handed_out(true);
}

void SendBatch::end_handed_out(bool arrived_or_given_up) {
    if (!store_ || !handed_out_) return;
    store_->end(numbers_[next_], arrived_or_given_up);
    handed_out_ = false;
    ++next_;
}

std::size_t SendBatch::wait_again() {
    if (!store_) return 0;
    if (!handed_out_ && next_ < numbers_.size()) handed_out_ = true; // the first not yet sent leads the rest
    const std::string token_hash = next_ < gatherings_.size() ? gatherings_[next_].token_hash : std::string();
    while (handed_out_) {
        end_handed_out(false);
        if (next_ < numbers_.size()) handed_out_ = true;
    }
    std::lock_guard lock(store_->mutex_);
    return store_->waiting_locked(token_hash);
}

DeliveryStore::DeliveryStore(std::filesystem::path file, std::optional<StatePlace> place,
                             std::uint64_t largest_whole_state)
    : file_(std::move(file)), place_(std::move(place)), largest_whole_state_(largest_whole_state) {}

void DeliveryStore::load() {
    const auto lock = locked();
}

std::unique_lock<std::mutex> DeliveryStore::locked() {
    std::unique_lock lock(mutex_);
    if (!loaded_) {
        // Read at the first use, on the thread that uses it: a large state or a slow disk never holds up whoever
        // only made the store.
        loaded_ = true;
        state_.boot = boot_session();
        if (place_) take_over_replaced_folder(*place_);
        open_file();
        if (place_) {
            state_.folder = place_->folder; // in the file from its next rewrite on
            take_over_legacy(*place_);
        }
    }
    return lock;
}

std::optional<std::size_t> DeliveryStore::waiting_if_loaded(const std::string& token_hash) {
    std::lock_guard lock(mutex_);
    if (!loaded_) return std::nullopt;
    return waiting_locked(token_hash);
}

void DeliveryStore::open_file() {
    if (file_.empty()) return;
    rewrite_first_ = true; // the first write makes the file, or rewrites it: it may end in a line cut short
    const FileResult<PathInfo> examined = examine_path(file_);
    if (!examined) {
        // Neither read nor replaced: what it holds stays, nothing is sent meanwhile, and it is read again first.
        write_error_ = examined.error;
        unread_ = true;
        return;
    }
    if (examined.value.kind == PathInfo::missing) return;
    std::optional<DeliveryState> read;
    std::string error;
    TornStretches torn;
    if (examined.value.kind != PathInfo::file) {
        error = "non è un file";
    } else if (FileResult<std::string> text = read_whole(file_); !text) {
        error = text.error;
    } else {
        read = read_state_records(text.value, error, &torn);
        ends_cleanly_ = !torn.ends_cut && !text.value.empty() && text.value.back() == '\n';
        file_bytes_ = rewritten_bytes_ = text.value.size(); // at most the state it holds, for when to rewrite
    }
    if (!read) {
        std::filesystem::path aside = file_;
        aside += ".broken-" + now_for_file_name();
        std::error_code moved;
        std::filesystem::rename(file_, aside, moved);
        opening_problem_ =
            StateProblem{StateProblem::unreadable, error, moved ? std::string() : utf8_from_path(aside.filename()),
                         moved ? moved.message() : std::string()};
        if (moved) { // never written over: what it holds may still be needed
            write_error_ = moved.message();
            unread_ = true;
        }
        return;
    }
    state_ = std::move(*read);
    if (torn.first_line) keep_torn_copy(torn);
    const std::string boot = boot_session();
    // Within the boot that wrote them, records that were appended but not flushed are all there (the program ended,
    // the system did not): one taken to be sent whose request never started certainly did not arrive, and waits
    // again. After another boot (a power cut, a crash of the system) none of that can be told: every one on its
    // way may have arrived.
    const bool same_boot = !boot.empty() && state_.boot == boot;
    state_.boot = boot;
    bool sent_again = false;
    for (auto& [number, gathering] : state_.gatherings) {
        if (!gathering.on_its_way) continue;
        if (gathering.sent || !same_boot) {
            gathering.sent = true; // kept in the file, as unknown, until it has been told
            interrupted_.push_back(number);
        } else {
            gathering.on_its_way = false;
            sent_again = true;
        }
    }
    for (const auto& [number, gathering] : state_.gatherings)
        count_waiting(gathering, +1);
    // Those that wait again do so on the disk at once: should the machine stop before anything else is written,
    // they must not read as on their way.
    if (sent_again && !rewrite() && !write_error_) {
        std::string records;
        for (const auto& [number, gathering] : state_.gatherings)
            if (!gathering.on_its_way) records += waiting_again_record(number);
        write(records, true);
    }
}

// The file is used for what still reads; a copy of it as it was found is kept beside it, and said so.
void DeliveryStore::keep_torn_copy(const TornStretches& torn) {
    std::filesystem::path aside = file_;
    aside += ".torn-" + now_for_file_name();
    std::error_code copied;
    std::filesystem::copy_file(file_, aside, copied);
    StateProblem problem{StateProblem::torn};
    if (copied)
        problem.keeping_error = copied.message();
    else
        problem.kept_as = utf8_from_path(aside.filename());
    problem.first_line = torn.first_line;
    problem.last_line = torn.last_line;
    problem.lost_gatherings = torn.lost_gatherings;
    opening_problem_ = std::move(problem);
}

bool DeliveryStore::read_again() {
    DeliveryState kept = std::move(state_);
    std::vector<std::uint64_t> kept_interrupted = std::move(interrupted_);
    state_ = {};
    state_.boot = kept.boot;
    interrupted_.clear();
    waiting_counts_.clear();
    write_error_.reset();
    unread_ = false;
    open_file();
    if (unread_) {
        state_ = std::move(kept);
        interrupted_ = std::move(kept_interrupted);
        waiting_counts_.clear();
        for (const auto& [number, gathering] : state_.gatherings)
            count_waiting(gathering, +1);
        return false;
    }
    // What came meanwhile goes after what the file held; how far the journal was read, from meanwhile.
    for (auto& [number, gathering] : kept.gatherings) {
        const std::uint64_t renumbered = state_.next_number++;
        if (gathering.on_its_way) interrupted_.push_back(renumbered);
        count_waiting(state_.gatherings[renumbered] = std::move(gathering), +1);
    }
    if (kept.position) state_.position = std::move(kept.position);
    return true;
}

std::optional<StateProblem> DeliveryStore::take_opening_problem() {
    const auto lock = locked();
    return std::exchange(opening_problem_, std::nullopt);
}

std::optional<std::string> DeliveryStore::take_taken_over_from() {
    const auto lock = locked();
    return std::exchange(taken_over_from_, std::nullopt);
}

std::vector<WaitingEvent> DeliveryStore::take_interrupted() {
    const auto lock = locked();
    std::vector<WaitingEvent> taken;
    std::string records;
    for (const std::uint64_t number : std::exchange(interrupted_, {})) {
        const auto found = state_.gatherings.find(number);
        if (found == state_.gatherings.end()) continue;
        taken.push_back(std::move(found->second.waiting));
        state_.gatherings.erase(found);
        records += done_record(number); // the file forgets them once they have been told
    }
    if (!records.empty()) write(records, false);
    return taken;
}

std::optional<SavedPosition> DeliveryStore::saved_position() {
    const auto lock = locked();
    return state_.position;
}

std::size_t DeliveryStore::waiting_for_others(const std::string& token_hash) {
    const auto lock = locked();
    std::size_t count = 0;
    for (const auto& [hash, waiting] : waiting_counts_)
        if (hash != token_hash) count += waiting;
    return count;
}

void DeliveryStore::token_refused(const std::string& token_hash) {
    const auto lock = locked();
    if (!state_.refused.insert(token_hash).second) return;
    write(refused_record(token_hash), true);
}

std::size_t DeliveryStore::take_from_refused(const RunFlag& run, const std::string& token_hash) {
    std::unique_lock sending(sending_); // none of them is on its way meanwhile
    const auto lock = locked();
    if (!run.load() || state_.refused.empty()) return 0;
    std::string records;
    std::size_t count = 0;
    for (const std::string& refused : state_.refused) {
        records += handed_over_record(refused, token_hash);
        if (refused != token_hash) count += waiting_locked(refused);
    }
    for (auto& [number, gathering] : state_.gatherings) {
        if (!state_.refused.count(gathering.waiting.token_hash)) continue;
        count_waiting(gathering, -1);
        gathering.waiting.token_hash = token_hash;
        count_waiting(gathering, +1);
    }
    state_.refused.clear();
    // Flushed before anything is sent under the new token. Should it fail, nothing is sent until the whole state,
    // which holds the new owners, has been written.
    write(records, true);
    return count;
}

std::size_t DeliveryStore::waiting(const std::string& token_hash) {
    const auto lock = locked();
    return waiting_locked(token_hash);
}

std::size_t DeliveryStore::waiting_locked(const std::string& token_hash) const {
    const auto found = waiting_counts_.find(token_hash);
    return found == waiting_counts_.end() ? 0 : found->second;
}

void DeliveryStore::count_waiting(const Gathering& gathering, int change) {
    if (gathering.on_its_way) return;
    std::size_t& count = waiting_counts_[gathering.waiting.token_hash];
    count = change > 0 ? count + 1 : count - 1;
    if (count == 0) waiting_counts_.erase(gathering.waiting.token_hash);
}

void DeliveryStore::set_on_its_way(Gathering& gathering, bool on_its_way) {
    if (gathering.on_its_way == on_its_way) return;
    count_waiting(gathering, -1);
    gathering.on_its_way = on_its_way;
    count_waiting(gathering, +1);
}

DeliveryStore::Added DeliveryStore::add(const RunFlag& run, const std::optional<SavedPosition>& position,
                                        std::vector<WaitingEvent> gatherings, bool may_send, std::size_t send_window) {
    std::unique_lock sending(sending_);
    const auto lock = locked();
    if (!run.load() || gatherings.empty()) return {};
    const std::string token_hash = gatherings.front().token_hash;
    if (!full_ && rewritten_bytes_ + read_since_rewrite_ > largest_whole_state_ && file_bytes_ >= retry_rewrite_at_)
        rewrite(); // may be too large to be written whole: then full
    if (full_) return {std::nullopt, waiting_locked(token_hash), true};
    // At most one window goes on its way with the read's record: a power cut can leave no more than that unknown.
    const std::size_t going =
        may_send && !write_error_ && waiting_locked(token_hash) == 0 ? std::min(send_window, gatherings.size()) : 0;
    std::vector<std::uint64_t> numbers;
    std::vector<Gathering> added;
    const std::uint64_t first_number = state_.next_number;
    for (const WaitingEvent& waiting : gatherings) {
        const std::uint64_t number = state_.next_number++;
        const Gathering& gathering = state_.gatherings[number] = Gathering{waiting, numbers.size() < going};
        count_waiting(gathering, +1);
        added.push_back(gathering);
        numbers.push_back(number);
    }
    if (position) state_.position = position;
    const std::string record = read_record(first_number, added, position);
    read_since_rewrite_ += record.size();
    if (!write(record, true)) {
        for (const std::uint64_t number : numbers)
            set_on_its_way(state_.gatherings[number], false); // nothing leaves before it is on the disk
        return {std::nullopt, waiting_locked(token_hash)};
    }
    if (going == 0) return {std::nullopt, waiting_locked(token_hash)};
    numbers.resize(going);
    gatherings.resize(going);
    return {SendBatch(*this, std::move(sending), std::move(numbers), std::move(gatherings)), 0};
}

std::optional<SendBatch> DeliveryStore::take_waiting(const RunFlag& run, const std::string& token_hash,
                                                     std::size_t count) {
    std::unique_lock sending(sending_);
    const auto lock = locked();
    if (!run.load() || write_error_) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    std::vector<WaitingEvent> gatherings;
    std::string records;
    for (auto& [number, gathering] : state_.gatherings) {
        if (numbers.size() == count) break;
        if (gathering.on_its_way || gathering.waiting.token_hash != token_hash) continue;
        set_on_its_way(gathering, true);
        numbers.push_back(number);
        gatherings.push_back(gathering.waiting);
        records += on_its_way_record(number);
    }
    if (numbers.empty()) return std::nullopt;
    if (!write(records, true)) {
        for (const std::uint64_t number : numbers)
            set_on_its_way(state_.gatherings[number], false);
        return std::nullopt;
    }
    return SendBatch(*this, std::move(sending), std::move(numbers), std::move(gatherings));
}

bool DeliveryStore::going_out(std::uint64_t number) {
    const auto lock = locked();
    const auto found = state_.gatherings.find(number);
    if (found == state_.gatherings.end()) return false;
    found->second.sent = true;
    // Not flushed: within this boot it survives the program, and after a power cut every one on its way counts as
    // possibly arrived anyway.
    if (write(sending_record(number), false)) return true;
    found->second.sent = false;
    return false;
}

void DeliveryStore::end(std::uint64_t number, bool arrived_or_given_up) {
    const auto lock = locked();
    const auto found = state_.gatherings.find(number);
    if (found == state_.gatherings.end()) return;
    // Not flushed: a record lost to a power cut leaves the gathering on its way, told as unknown at the next start
    // and never sent again.
    if (arrived_or_given_up) {
        count_waiting(found->second, -1);
        state_.gatherings.erase(found);
        write(done_record(number), false);
    } else {
        set_on_its_way(found->second, false);
        found->second.sent = false;
        write(waiting_again_record(number), false);
    }
}

void DeliveryStore::save_position(const RunFlag& run, const SavedPosition& position) {
    const auto lock = locked();
    if (!run.load() || state_.position == position) return;
    state_.position = position;
    write(position_record(position), false);
}

std::optional<std::string> DeliveryStore::write_error() {
    const auto lock = locked();
    return write_error_;
}

bool DeliveryStore::write_again() {
    const auto lock = locked();
    if (!write_error_ || file_.empty()) return !write_error_;
    if (unread_ && !read_again()) return false; // what the file holds is never written over unread
    return rewrite();
}

bool DeliveryStore::take_over(std::vector<WaitingEvent> waiting, std::vector<WaitingEvent> interrupted,
                              std::optional<SavedPosition> position, const TakenOverFile& from) {
    if (write_error_) return false;
    const DeliveryState before = state_;
    const std::vector<std::uint64_t> interrupted_before = interrupted_;
    for (WaitingEvent& w : waiting)
        state_.gatherings[state_.next_number++] = Gathering{std::move(w), false, false};
    for (WaitingEvent& w : interrupted) {
        interrupted_.push_back(state_.next_number);
        state_.gatherings[state_.next_number++] = Gathering{std::move(w), true, true};
    }
    if (position && !state_.position) state_.position = std::move(position);
    state_.taken_over = from;
    if (!rewrite()) { // taken over only once it is on the disk: otherwise it stays where it was, and only there
        state_ = before;
        interrupted_ = interrupted_before;
        write_error_.reset();
        rewrite_first_ = true;
        return false;
    }
    waiting_counts_.clear();
    for (const auto& [number, gathering] : state_.gatherings)
        count_waiting(gathering, +1);
    return true;
}

bool DeliveryStore::write(const std::string& records, bool flush) {
    if (file_.empty()) return true;
    if (write_error_) return false; // kept in memory until the whole state can be written again
    if (rewrite_first_ && rewrite()) return true;
    if (write_error_) return false;
    if (file_bytes_ + records.size() > MAX_STATE_FILE_BYTES - REWRITE_AT_LEAST) {
        write_error_ = "lo stato supera " + std::to_string(MAX_STATE_FILE_BYTES >> 20) + " MiB";
        return false; // appended, it would no longer read
    }
    FileOutcome written = appender_.append(records);
    if (written && flush) written = appender_.flush();
    if (!written) {
        write_error_ = written.error;
        appender_.close(); // what it holds may end in part of a record: only a whole rewrite goes on from here
        return false;
    }
    file_bytes_ += records.size();
    const bool grown = file_bytes_ > std::max(REWRITE_AT_LEAST, 3 * rewritten_bytes_);
    if ((grown || full_) && file_bytes_ >= retry_rewrite_at_) return rewrite() || !write_error_;
    return true;
}

bool DeliveryStore::rewrite() {
    const std::string records = state_records(state_);
    if (records.size() > largest_whole_state_) return go_on_appending();
    appender_.close();
    FileOutcome written = replace_file_contents(file_, records);
    if (written) written = appender_.open(file_);
    if (!written) {
        write_error_ = written.error;
        appender_.close();
        return false;
    }
    write_error_.reset();
    rewrite_first_ = false;
    full_ = false;
    ends_cleanly_ = true;
    file_bytes_ = rewritten_bytes_ = records.size();
    read_since_rewrite_ = 0;
    return true;
}

// A state too large to be written whole: new reads are refused (they wait in the journal) while every change is
// appended, so that sending, which alone makes the state smaller, never stops; it is written whole again once it
// fits. False: not written whole (and write_error() when it cannot even be appended to).
bool DeliveryStore::go_on_appending() {
    full_ = true;
    retry_rewrite_at_ = file_bytes_ + std::min(REWRITE_AT_LEAST, largest_whole_state_ / 8);
    if (!rewrite_first_) return false;
    if (!ends_cleanly_ || !appender_.open(file_)) { // a line cut short at its end would swallow the next record
        write_error_ = "lo stato supera " + std::to_string(largest_whole_state_ >> 20) + " MiB";
        appender_.close();
        return false;
    }
    rewrite_first_ = false;
    const std::string boot = boot_record(state_.boot); // this boot's records follow
    if (!appender_.append(boot)) {
        write_error_ = "lo stato non si può scrivere";
        appender_.close();
        return false;
    }
    file_bytes_ += boot.size();
    return false;
}

std::optional<DeliveryState> read_delivery_state(const std::filesystem::path& file) {
    const FileResult<PathInfo> examined = examine_path(file);
    if (!examined || examined.value.kind != PathInfo::file) return std::nullopt;
    const FileResult<std::string> text = read_whole(file);
    std::string problem;
    return text ? read_state_records(text.value, problem) : std::nullopt;
}

std::filesystem::path state_file_of_folder(const std::filesystem::path& states_folder, const FileIdentity& folder) {
    char name[64];
    std::snprintf(name, sizeof name, "agent_state-%llx-%llx.json", static_cast<unsigned long long>(folder.volume),
                  static_cast<unsigned long long>(folder.index));
    return states_folder / name;
}

} // namespace alembra
