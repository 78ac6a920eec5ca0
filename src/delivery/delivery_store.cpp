#include "delivery/delivery_store.h"

#include <algorithm>
#include <utility>

namespace alembra {

SendBatch::SendBatch(DeliveryStore& store, std::unique_lock<std::mutex> sending, std::vector<std::uint64_t> numbers,
                     std::vector<OwnedEvent> gatherings)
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

const OwnedEvent* SendBatch::next() {
    if (!store_ || handed_out_ || next_ >= numbers_.size()) return nullptr;
    if (!store_->going_out(numbers_[next_])) return nullptr; // not recorded: it does not leave
    handed_out_ = true;
    return &gatherings_[next_];
}

void SendBatch::done() {
    end_handed_out(true);
}

void SendBatch::end_handed_out(bool done) {
    if (!store_ || !handed_out_) return;
    store_->end(numbers_[next_], done);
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
    return store_->waiting_count_locked(token_hash);
}

DeliveryStore::DeliveryStore(std::filesystem::path file, std::optional<StatePlace> place,
                             std::uint64_t largest_whole_state)
    : place_(std::move(place)), log_(std::move(file), largest_whole_state) {}

void DeliveryStore::load() {
    const auto lock = locked();
}

std::unique_lock<std::mutex> DeliveryStore::locked() {
    std::unique_lock lock(mutex_);
    if (!loaded_) {
        // Read at the first use, on the thread that uses it: a large state or a slow disk never holds up whoever
        // only made the store.
        loaded_ = true;
        kept_ = open_state(log_, place_);
        recount_waiting();
    }
    return lock;
}

std::optional<std::size_t> DeliveryStore::waiting_count_if_loaded(const std::string& token_hash) {
    std::lock_guard lock(mutex_);
    if (!loaded_) return std::nullopt;
    return waiting_count_locked(token_hash);
}

std::optional<StateProblem> DeliveryStore::take_opening_problem() {
    const auto lock = locked();
    return std::exchange(kept_.problem, std::nullopt);
}

std::optional<std::string> DeliveryStore::take_taken_over_from() {
    const auto lock = locked();
    return std::exchange(kept_.taken_over_from, std::nullopt);
}

std::vector<WaitingInLostFolder> DeliveryStore::take_waiting_elsewhere() {
    const auto lock = locked();
    return std::exchange(kept_.waiting_elsewhere, {});
}

std::vector<OwnedEvent> DeliveryStore::take_interrupted() {
    const auto lock = locked();
    std::vector<OwnedEvent> taken;
    std::string records;
    for (const std::uint64_t number : std::exchange(kept_.interrupted, {})) {
        const auto found = kept_.state.gatherings.find(number);
        if (found == kept_.state.gatherings.end()) continue;
        taken.push_back(std::move(found->second.owned));
        kept_.state.gatherings.erase(found);
        records += done_record(number); // the file forgets them once they have been told
    }
    if (!records.empty()) write(records, false);
    return taken;
}

std::vector<SavedPosition> DeliveryStore::saved_positions() {
    const auto lock = locked();
    std::vector<SavedPosition> saved;
    for (const auto& [file_name, position] : kept_.state.positions)
        saved.push_back(position);
    return saved;
}

std::size_t DeliveryStore::waiting_count_for_others(const std::string& token_hash) {
    const auto lock = locked();
    std::size_t count = 0;
    for (const auto& [hash, waiting] : waiting_counts_)
        if (hash != token_hash) count += waiting;
    return count;
}

void DeliveryStore::token_refused(const std::string& token_hash) {
    const auto lock = locked();
    if (!kept_.state.refused.insert(token_hash).second) return;
    write(refused_record(token_hash), true);
}

std::size_t DeliveryStore::take_from_refused(const RunFlag& run, const std::string& token_hash) {
    std::unique_lock sending(sending_); // none of them is on its way meanwhile
    const auto lock = locked();
    if (!run.load() || kept_.state.refused.empty()) return 0;
    std::string records;
    std::size_t count = 0;
    for (const std::string& refused : kept_.state.refused) {
        records += handed_over_record(refused, token_hash);
        if (refused != token_hash) count += waiting_count_locked(refused);
    }
    for (auto& [number, gathering] : kept_.state.gatherings) {
        if (!kept_.state.refused.count(gathering.owned.token_hash)) continue;
        change_waiting_count(gathering, -1);
        gathering.owned.token_hash = token_hash;
        change_waiting_count(gathering, +1);
    }
    kept_.state.refused.clear();
    // Flushed before anything is sent under the new token. Should it fail, nothing is sent until the whole state,
    // which holds the new owners, has been written.
    write(records, true);
    return count;
}

std::size_t DeliveryStore::waiting_count(const std::string& token_hash) {
    const auto lock = locked();
    return waiting_count_locked(token_hash);
}

std::size_t DeliveryStore::waiting_count_locked(const std::string& token_hash) const {
    const auto found = waiting_counts_.find(token_hash);
    return found == waiting_counts_.end() ? 0 : found->second;
}

void DeliveryStore::change_waiting_count(const Gathering& gathering, int change) {
    if (gathering.on_its_way) return;
    std::size_t& count = waiting_counts_[gathering.owned.token_hash];
    count = change > 0 ? count + 1 : count - 1;
    if (count == 0) waiting_counts_.erase(gathering.owned.token_hash);
}

void DeliveryStore::recount_waiting() {
    waiting_counts_.clear();
    for (const auto& [number, gathering] : kept_.state.gatherings)
        change_waiting_count(gathering, +1);
}

void DeliveryStore::set_on_its_way(Gathering& gathering, bool on_its_way) {
    if (gathering.on_its_way == on_its_way) return;
    change_waiting_count(gathering, -1);
    gathering.on_its_way = on_its_way;
    change_waiting_count(gathering, +1);
}

DeliveryStore::Added DeliveryStore::add(const RunFlag& run, const std::optional<SavedPosition>& position,
                                        std::vector<OwnedEvent> gatherings, bool may_send, std::size_t send_window) {
    std::unique_lock sending(sending_);
    const auto lock = locked();
    if (!run.load() || gatherings.empty()) return {};
    const std::string token_hash = gatherings.front().token_hash;
    if (!log_.takes_reads(kept_.state)) return {std::nullopt, waiting_count_locked(token_hash), true};
    // At most one window goes on its way with the read's record: a power cut can leave no more than that unknown.
    const std::size_t going = may_send && !log_.error() && waiting_count_locked(token_hash) == 0
                                  ? std::min(send_window, gatherings.size())
                                  : 0;
    std::vector<std::uint64_t> numbers;
    std::vector<Gathering> added;
    const std::uint64_t first_number = kept_.state.next_number;
    for (const OwnedEvent& waiting : gatherings) {
        const std::uint64_t number = kept_.state.next_number++;
        const Gathering& gathering = kept_.state.gatherings[number] = Gathering{waiting, numbers.size() < going};
        change_waiting_count(gathering, +1);
        added.push_back(gathering);
        numbers.push_back(number);
    }
    if (position) keep_position(kept_.state, *position);
    const std::string record = read_record(first_number, added, position);
    if (!log_.append_read(record, kept_.state)) {
        for (const std::uint64_t number : numbers)
            set_on_its_way(kept_.state.gatherings[number], false); // nothing leaves before it is on the disk
        return {std::nullopt, waiting_count_locked(token_hash)};
    }
    if (going == 0) return {std::nullopt, waiting_count_locked(token_hash)};
    numbers.resize(going);
    gatherings.resize(going);
    return {SendBatch(*this, std::move(sending), std::move(numbers), std::move(gatherings)), 0};
}

std::optional<SendBatch> DeliveryStore::take_waiting(const RunFlag& run, const std::string& token_hash,
                                                     std::size_t count) {
    std::unique_lock sending(sending_);
    const auto lock = locked();
    if (!run.load() || log_.error()) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    std::vector<OwnedEvent> gatherings;
    std::string records;
    for (auto& [number, gathering] : kept_.state.gatherings) {
        if (numbers.size() == count) break;
        if (gathering.on_its_way || gathering.owned.token_hash != token_hash) continue;
        set_on_its_way(gathering, true);
        numbers.push_back(number);
        gatherings.push_back(gathering.owned);
        records += on_its_way_record(number);
    }
    if (numbers.empty()) return std::nullopt;
    if (!write(records, true)) {
        for (const std::uint64_t number : numbers)
            set_on_its_way(kept_.state.gatherings[number], false);
        return std::nullopt;
    }
    return SendBatch(*this, std::move(sending), std::move(numbers), std::move(gatherings));
}

bool DeliveryStore::going_out(std::uint64_t number) {
    const auto lock = locked();
    const auto found = kept_.state.gatherings.find(number);
    if (found == kept_.state.gatherings.end()) return false;
    found->second.sent = true;
    // Not flushed: within this boot it survives the program, and after a power cut every one on its way counts as
    // possibly arrived anyway.
    if (write(sending_record(number), false)) return true;
    found->second.sent = false;
    return false;
}

void DeliveryStore::end(std::uint64_t number, bool done) {
    const auto lock = locked();
    const auto found = kept_.state.gatherings.find(number);
    if (found == kept_.state.gatherings.end()) return;
    // Not flushed: a record lost to a power cut leaves the gathering on its way, told as unknown at the next start
    // and never sent again.
    if (done) {
        change_waiting_count(found->second, -1);
        kept_.state.gatherings.erase(found);
        write(done_record(number), false);
    } else {
        set_on_its_way(found->second, false);
        found->second.sent = false;
        write(waiting_again_record(number), false);
    }
}

void DeliveryStore::save_position(const RunFlag& run, const SavedPosition& position) {
    const auto lock = locked();
    if (!run.load()) return;
    if (const auto kept = kept_.state.positions.find(position.file_name);
        kept != kept_.state.positions.end() && kept->second == position)
        return;
    keep_position(kept_.state, position);
    write(position_record(position), false);
}

void DeliveryStore::keep_file_in_place() {
    const auto lock = locked();
    log_.keep_at_path(kept_.state);
}

std::optional<StateCause> DeliveryStore::write_error() {
    const auto lock = locked();
    return log_.error();
}

bool DeliveryStore::write_again() {
    const auto lock = locked();
    if (!log_.error() || log_.in_memory_only()) return !log_.error();
    if (kept_.unread) { // what the file holds is never written over unread
        const bool read = read_state_again(log_, kept_);
        recount_waiting();
        if (!read) return false;
    }
    return log_.rewrite(kept_.state);
}

bool DeliveryStore::write(const std::string& records, bool flush) {
    return log_.append(records, flush, kept_.state);
}

} // namespace alembra
