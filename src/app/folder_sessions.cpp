#include "app/folder_sessions.h"

#include "delivery/legacy_state.h"
#include "delivery/own_state.h"
#include "journal/fingerprint.h"
#include "platform/durable_files.h"
#include "platform/file_identity.h"
#include "platform/file_io.h"
#include "platform/own_files.h"
#include "platform/utf8_path.h"

#include <algorithm>

#include <system_error>

namespace alembra {

namespace {

// Whether folder holds the day's file of position with the same bytes before the saved offset as were read there.
bool holds_journal_of(const std::filesystem::path& folder, const SavedPosition& position) {
    if (!position.head || !position.tail || position.file_name.empty() || position.offset == 0) return false;
    ReadOnlyFile file;
    if (!file.open(folder / path_from_utf8(position.file_name))) return false;
    const FileResult<std::uint64_t> size = file.size();
    if (!size || size.value < position.offset) return false;
    return fingerprint_in_file(file, position.offset) == Fingerprint{*position.head, *position.tail};
}

} // namespace

std::shared_ptr<FolderSessions> FolderSessions::of_program(const std::filesystem::path& settings_file,
                                                           const std::filesystem::path& state_folder,
                                                           const std::filesystem::path& lock_home) {
    const std::filesystem::path settings_folder =
        settings_file.empty() ? std::filesystem::path() : settings_file.parent_path();
    return std::make_shared<FolderSessions>(
        state_folder.empty() ? settings_folder : state_folder,
        settings_folder.empty() ? std::filesystem::path() : settings_folder / LEGACY_STATE_FILE, lock_home);
}

std::filesystem::path FolderSessions::state_file(const FileIdentity& folder) const {
    if (states_folder_.empty()) return {};
    create_private_folders(states_folder_); // a folder that cannot be made shows as a state that cannot be written
    return state_file_of_folder(states_folder_, folder);
}

FolderSessions::Opened FolderSessions::open(const std::filesystem::path& folder) {
    const std::lock_guard guard(mutex_);
    const std::optional<FileIdentity> identity = identity_of_folder(folder);
    const Key key = identity ? Key{identity->volume, identity->index} : Key{0, 0};
    if (auto session = sessions_[key].lock()) return {std::move(session)};

    FolderLock lock;
    // Without the lock nothing keeps a second agent from sending every gathering again: no start.
    const FolderLock::Attempt attempt = lock.acquire(folder, lock_home_);
    if (attempt.outcome == FolderLock::held_elsewhere) return {};
    if (attempt.outcome == FolderLock::failed) return {nullptr, Opened::lock_failed, attempt.error};
    const std::filesystem::path file = identity ? state_file(*identity) : std::filesystem::path();
    // A state another user made, or may change, could make gatherings go twice or never: not used.
    if (!file.empty())
        if (const FileOutcome own = check_own_state(file); !own) return {nullptr, Opened::state_not_own, own.error};
    auto session = std::make_shared<FolderSession>();
    session->lock = std::move(lock);
    if (file.empty()) {
        std::shared_ptr<DeliveryStore>& kept = in_memory_[key];
        if (!kept) kept = std::make_shared<DeliveryStore>();
        session->store = kept;
    } else {
        std::optional<StatePlace> place;
        // The state of an earlier version lies beside the program, where others may have written it: taken over
        // only when it is the user's own.
        const bool legacy_own = !legacy_state_.empty() && check_own_file(legacy_state_).ok;
        if (identity)
            place = StatePlace{utf8_from_path(folder), *identity, states_folder_,
                               legacy_own ? legacy_state_ : std::filesystem::path(),
                               [folder](const SavedPosition& position) { return holds_journal_of(folder, position); }};
        session->store = std::make_shared<DeliveryStore>(file, std::move(place)); // read by its first user
    }
    sessions_[key] = session;
    return {std::move(session)};
}

std::map<std::string, std::size_t> FolderSessions::count_queued(const std::filesystem::path& folder) const {
    std::map<std::string, std::size_t> counts;
    const std::optional<FileIdentity> identity = identity_of_folder(folder);
    if (!identity || states_folder_.empty()) return counts;
    const std::optional<DeliveryState> state = read_delivery_state(state_file_of_folder(states_folder_, *identity));
    if (!state) return counts;
    for (const auto& [number, gathering] : state->gatherings)
        if (!gathering.on_its_way) ++counts[gathering.owned.token_hash];
    return counts;
}

} // namespace alembra
