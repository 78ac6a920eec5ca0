#include "app/folder_sessions.h"

#include "delivery/legacy_state.h"
#include "platform/utf8_path.h"

#include <system_error>

namespace alembra {

namespace {

constexpr std::size_t LEGACY_MAX_BYTES = 64 * 1024 * 1024;

std::optional<FileIdentity> identity_of_folder(const std::filesystem::path& folder) {
    const FileResult<PathInfo> examined = examine_path(folder);
    if (!examined || examined.value.kind != PathInfo::other) return std::nullopt;
    return examined.value.identity;
}

} // namespace

std::filesystem::path FolderSessions::state_file(const FileIdentity& folder) const {
    if (states_folder_.empty()) return {};
    create_private_folders(states_folder_); // a folder that cannot be made shows as a state that cannot be written
    return state_file_of_folder(states_folder_, folder);
}

FolderSessions::Opened FolderSessions::open(const std::filesystem::path& folder) {
    const std::optional<FileIdentity> identity = identity_of_folder(folder);
    const Key key = identity ? Key{identity->volume, identity->index} : Key{0, 0};
    if (auto session = sessions_[key].lock()) return {std::move(session)};

    FolderLock lock;
    // Should the lock itself fail (no reason known on any supported system), the player is not kept from starting.
    if (lock.acquire(folder).outcome == FolderLock::held_elsewhere) return {};
    const std::filesystem::path file = identity ? state_file(*identity) : std::filesystem::path();
    auto session = std::make_shared<FolderSession>();
    session->lock = std::move(lock);
    if (file.empty()) {
        std::shared_ptr<DeliveryStore>& kept = in_memory_[key];
        if (!kept) kept = std::make_shared<DeliveryStore>();
        session->store = kept;
    } else {
        session->store = std::make_shared<DeliveryStore>(file);
        if (identity) take_over_legacy(*identity, *session->store);
    }
    sessions_[key] = session;
    return {std::move(session)};
}

std::size_t FolderSessions::waiting(const std::filesystem::path& folder, const std::string& token_hash) const {
    const std::optional<FileIdentity> identity = identity_of_folder(folder);
    if (!identity) return 0;
    if (const auto found = sessions_.find(Key{identity->volume, identity->index}); found != sessions_.end())
        if (const auto session = found->second.lock()) return session->store->waiting(token_hash);
    if (const auto kept = in_memory_.find(Key{identity->volume, identity->index}); kept != in_memory_.end())
        return kept->second->waiting(token_hash);
    if (states_folder_.empty()) return 0;
    const std::optional<DeliveryState> state = read_delivery_state(state_file_of_folder(states_folder_, *identity));
    if (!state) return 0;
    std::size_t count = 0;
    for (const auto& [number, gathering] : state->gatherings)
        if (!gathering.on_its_way && gathering.waiting.token_hash == token_hash) ++count;
    return count;
}

// Earlier versions kept one state beside the settings file for the whole program. The folder it names takes it
// over once (a state that names no folder goes to the first folder started); the file is then removed.
void FolderSessions::take_over_legacy(const FileIdentity& folder, DeliveryStore& store) const {
    if (legacy_state_.empty()) return;
    const std::optional<std::string> text = read_small_regular_file(legacy_state_, LEGACY_MAX_BYTES);
    if (!text) return;
    const LegacyState legacy = parse_legacy_state(*text);
    std::optional<SavedPosition> position;
    if (legacy.position) {
        if (identity_of_folder(path_from_utf8(legacy.position->folder)) != folder) return; // another folder's
        const LegacyPosition& p = *legacy.position;
        position = SavedPosition{p.token_hash, p.file_name, p.offset, p.volume, p.index};
    }
    std::vector<WaitingEvent> interrupted;
    if (legacy.in_flight) interrupted.push_back(*legacy.in_flight);
    // Kept where it is until this folder's state holds it on the disk: taken over once only.
    if (!store.take_over(legacy.outbox, std::move(interrupted), std::move(position))) return;
    std::error_code ignored;
    std::filesystem::remove(legacy_state_, ignored);
}

} // namespace alembra
