#include "delivery/delivery_store.h"

#include "platform/platform.h"

#include <algorithm>
#include <utility>

namespace alembra {

namespace {

constexpr std::uint64_t MAX_STATE_BYTES = 16 * 1024 * 1024;
constexpr std::uint64_t REWRITE_AT_BYTES = 1024 * 1024; // the file goes back to one line beyond this

} // namespace

DeliveryState load_delivery_state(const std::filesystem::path& file) {
    if (file.empty()) return {};
    const std::optional<std::string> text = read_small_regular_file(file, MAX_STATE_BYTES);
    if (!text) return {};
    return parse_delivery_state(*text);
}

DeliveryStore::DeliveryStore(std::filesystem::path file) : file_(std::move(file)), state_(load_delivery_state(file_)) {
    interrupted_ = std::move(state_.in_flight); // the file forgets it once it has been reported
    state_.in_flight.reset();
}

void DeliveryStore::begin_run() {
    std::lock_guard lock(mutex_);
    if (file_.empty() || write_error_) return; // what is in memory is then newer than the file
    // Another copy of the program may have followed the folder and written the file since we read it.
    DeliveryState on_disk = load_delivery_state(file_);
    state_.position = std::move(on_disk.position);
    state_.outbox = std::move(on_disk.outbox);
    if (on_disk.in_flight && on_disk.in_flight != state_.in_flight && !interrupted_)
        interrupted_ = std::move(on_disk.in_flight);
    appender_.close(); // the next change rewrites the file whole, whichever file now has that name
}

std::optional<SavedPosition> DeliveryStore::saved_position(const std::string& token_hash,
                                                           const std::string& folder) const {
    std::lock_guard lock(mutex_);
    if (!state_.position || state_.position->token_hash != token_hash || state_.position->folder != folder)
        return std::nullopt;
    return state_.position;
}

void DeliveryStore::save_position(const RunFlag& run, const SavedPosition& position) {
    std::lock_guard lock(mutex_);
    if (!run.load() || state_.position == position) return;
    state_.position = position;
    write();
}

SendTicket::SendTicket(DeliveryStore& store, std::unique_lock<std::mutex> sending, WaitingEvent waiting)
    : store_(&store), sending_(std::move(sending)), waiting_(std::move(waiting)) {}

SendTicket::SendTicket(SendTicket&& other) noexcept
    : store_(std::exchange(other.store_, nullptr)), sending_(std::move(other.sending_)),
      waiting_(std::move(other.waiting_)) {}

SendTicket::~SendTicket() {
    given_up();
}

void SendTicket::arrived() {
    if (auto* store = std::exchange(store_, nullptr)) store->end_send();
    if (sending_.owns_lock()) sending_.unlock();
}

void SendTicket::given_up() {
    arrived(); // the same for the state: no longer on its way, and not waiting
}

std::size_t SendTicket::wait_again() {
    std::size_t count = 0;
    if (auto* store = std::exchange(store_, nullptr)) count = store->end_send_for_later();
    if (sending_.owns_lock()) sending_.unlock();
    return count;
}

DeliveryStore::SendStart DeliveryStore::begin_send(const RunFlag& run, const std::optional<SavedPosition>& position,
                                                   const WaitingEvent& waiting) {
    std::unique_lock sending(sending_);
    std::lock_guard lock(mutex_);
    if (!run.load()) return {};
    if (position) state_.position = position;
    if (waiting_locked(waiting.token_hash) > 0) { // older gatherings wait to be sent again: this one goes behind them
        state_.outbox.push_back(waiting);
        write();
        return {std::nullopt, waiting_locked(waiting.token_hash)};
    }
    state_.in_flight = waiting;
    write();
    return {SendTicket(*this, std::move(sending), waiting), 0};
}

std::optional<SendTicket> DeliveryStore::begin_resend(const RunFlag& run, const std::string& token_hash) {
    std::unique_lock sending(sending_);
    std::lock_guard lock(mutex_);
    if (!run.load()) return std::nullopt;
    const auto first = std::find_if(state_.outbox.begin(), state_.outbox.end(),
                                    [&](const WaitingEvent& w) { return w.token_hash == token_hash; });
    if (first == state_.outbox.end()) return std::nullopt;
    state_.in_flight = std::move(*first);
    state_.outbox.erase(first);
    write();
    return SendTicket(*this, std::move(sending), *state_.in_flight);
}

void DeliveryStore::end_send() {
    std::lock_guard lock(mutex_);
    if (!state_.in_flight) return;
    state_.in_flight.reset();
    write();
}

std::size_t DeliveryStore::end_send_for_later() {
    std::lock_guard lock(mutex_);
    if (!state_.in_flight) return 0;
    const std::string token_hash = state_.in_flight->token_hash;
    state_.outbox.insert(state_.outbox.begin(), std::move(*state_.in_flight));
    state_.in_flight.reset();
    write();
    return waiting_locked(token_hash);
}

std::size_t DeliveryStore::enqueue(const RunFlag& run, const std::optional<SavedPosition>& position,
                                   const WaitingEvent& waiting) {
    std::lock_guard lock(mutex_);
    if (!run.load()) return 0;
    if (position) state_.position = position;
    state_.outbox.push_back(waiting);
    write();
    return waiting_locked(waiting.token_hash);
}

std::size_t DeliveryStore::waiting(const std::string& token_hash) const {
    std::lock_guard lock(mutex_);
    return waiting_locked(token_hash);
}

std::size_t DeliveryStore::waiting_locked(const std::string& token_hash) const {
    return static_cast<std::size_t>(std::count_if(state_.outbox.begin(), state_.outbox.end(),
                                                  [&](const WaitingEvent& w) { return w.token_hash == token_hash; }));
}

std::optional<WaitingEvent> DeliveryStore::take_interrupted() {
    std::lock_guard lock(mutex_);
    std::optional<WaitingEvent> taken = std::exchange(interrupted_, std::nullopt);
    if (taken) write();
    return taken;
}

std::optional<std::string> DeliveryStore::take_write_error() {
    std::lock_guard lock(mutex_);
    if (!write_error_ || write_error_told_) return std::nullopt;
    write_error_told_ = true;
    return write_error_;
}

void DeliveryStore::write() {
    if (file_.empty()) return;
    const std::string line = serialize_delivery_state(state_) + "\n";
    if (appender_.is_open() && file_bytes_ + line.size() <= REWRITE_AT_BYTES) {
        appender_.write(line.data(), static_cast<std::streamsize>(line.size()));
        appender_.flush(); // in the system's hands now: a crash of this process loses nothing
        if (appender_) {
            file_bytes_ += line.size();
            return;
        }
    }
    appender_.close();
    std::string error;
    if (!replace_file_contents(file_, line, error)) {
        if (!write_error_) write_error_ = error;
        return;
    }
    write_error_.reset();
    write_error_told_ = false;
    appender_.clear();
    appender_.open(file_, std::ios::binary | std::ios::app);
    file_bytes_ = line.size();
}

} // namespace alembra
