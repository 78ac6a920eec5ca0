#include "app/folder_sessions.h"

#include "app/file_problem_text.h"

#include "delivery/legacy_state.h"
#include "delivery/own_state.h"
#include "journal/fingerprint.h"
#include "platform/durable_files.h"
#include "platform/file_identity.h"
#include "platform/file_io.h"
#include "platform/network_share.h"
#include "platform/own_files.h"
#include "platform/utf8_path.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <system_error>

namespace alembra {

namespace {

constexpr std::string_view NO_DATA_FOLDER = "nessuna cartella dei dati dell'agent";

// The lock file of a folder on a network share: by the share's name (hashed, FNV-1a) and the folder's number on it,
// which every mount of the share gives alike.
std::string share_lock_name(const std::string& share, const FileIdentity& folder) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : share)
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    char name[80];
    std::snprintf(name, sizeof name, "agent_share-%llx-%llx.lock", static_cast<unsigned long long>(hash),
                  static_cast<unsigned long long>(folder.index));
    return name;
}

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
                                                           const std::filesystem::path& state_folder) {
    const std::filesystem::path settings_folder =
        settings_file.empty() ? std::filesystem::path() : settings_file.parent_path();
    return std::make_shared<FolderSessions>(state_folder.empty() ? settings_folder : state_folder,
                                            settings_folder.empty() ? std::filesystem::path()
                                                                    : settings_folder / LEGACY_STATE_FILE);
}

FolderSessions::Opened FolderSessions::open(const std::filesystem::path& folder) {
    const std::lock_guard guard(mutex_);
    const FileResult<PathInfo> examined = examine_path(folder);
    if (!examined) return {nullptr, Opened::lock_failed, file_problem_text(examined.outcome())};
    if (examined.value.kind != PathInfo::other) // gone, or replaced by a file, since it was looked at
        return {nullptr, Opened::lock_failed, std::make_error_code(std::errc::not_a_directory).message()};
    const FileIdentity identity = examined.value.identity;
    const Key key{identity.volume, identity.index};
    if (auto session = sessions_[key].lock()) return {std::move(session)};

    // The lock lies beside the state it guards: every program of this user that would write the folder's state
    // takes it, whatever session it runs in. Without the lock nothing keeps a second agent from sending every
    // gathering again: no start, also where there is no place to keep it.
    if (states_folder_.empty()) return {nullptr, Opened::lock_failed, std::string(NO_DATA_FOLDER)};
    // A folder that cannot be made shows as a state that cannot be written; a link in its place, which could lead
    // anywhere, is refused.
    if (const FileOutcome made = create_private_folders(states_folder_); made.refusal != FileRefusal::none)
        return {nullptr, Opened::state_not_own, file_problem_text(made)};
    const std::filesystem::path file = state_file_of_folder(states_folder_, identity);
    // A state another user made, or may change, could make gatherings go twice or never: not used.
    if (const FileOutcome own = check_own_state(file); !own)
        return {nullptr, Opened::state_not_own, file_problem_text(own)};
    FolderLock lock;
    std::filesystem::path lock_file = file;
    lock_file += ".lock";
    const FolderLock::Attempt attempt = lock.acquire(lock_file);
    if (attempt.outcome == FolderLock::held_elsewhere) return {};
    if (attempt.outcome == FolderLock::failed)
        return {nullptr, Opened::lock_failed, file_problem_text(attempt.failure)};
    // The same share mounted twice (with other options) gives its folder two identities, so two states and two
    // locks: a second lock, named by the share and the folder's number on it, keeps the second mount out too.
    FolderLock share_lock;
    if (const std::string share = network_share_of(folder); !share.empty()) {
        const FolderLock::Attempt shared = share_lock.acquire(states_folder_ / share_lock_name(share, identity));
        if (shared.outcome == FolderLock::held_elsewhere) return {};
        if (shared.outcome == FolderLock::failed)
            return {nullptr, Opened::lock_failed, file_problem_text(shared.failure)};
    }
    auto session = std::make_shared<FolderSession>();
    session->lock = std::move(lock);
    session->share_lock = std::move(share_lock);
    // The state of an earlier version lies beside the program, where others may have written it: taken over only
    // when it is the user's own.
    const bool legacy_own = !legacy_state_.empty() && check_own_file(legacy_state_).ok;
    StatePlace place{utf8_from_path(folder), identity, states_folder_,
                     legacy_own ? legacy_state_ : std::filesystem::path(),
                     [folder](const SavedPosition& position) { return holds_journal_of(folder, position); }};
    session->store = std::make_shared<DeliveryStore>(file, std::move(place)); // read by its first user
    sessions_[key] = session;
    return {std::move(session)};
}

std::map<std::string, std::size_t> FolderSessions::count_queued(const std::filesystem::path& folder) const {
    std::map<std::string, std::size_t> counts;
    const std::optional<FileIdentity> identity = identity_of_folder(folder);
    if (!identity || states_folder_.empty()) return counts;
    const std::filesystem::path file = state_file_of_folder(states_folder_, *identity);
    // Trusted as the run trusts it: what another user made, or may change, tells nothing.
    if (!check_own_state(file)) return counts;
    const std::optional<DeliveryState> state = read_delivery_state(file);
    if (!state) return counts;
    for (const auto& [number, gathering] : state->gatherings)
        if (!gathering.on_its_way) ++counts[gathering.owned.token_hash];
    return counts;
}

} // namespace alembra
