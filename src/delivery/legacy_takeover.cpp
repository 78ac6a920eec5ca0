#include "delivery/delivery_store.h"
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

// Whether the state of any journal folder has taken over this very file already.
bool taken_over_anywhere(const std::filesystem::path& states_folder, const TakenOverFile& file) {
    std::error_code error;
    for (std::filesystem::directory_iterator entry(states_folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.rfind("agent_state-", 0) != 0 || name.size() < 5 || name.substr(name.size() - 5) != ".json") continue;
        if (const auto state = read_delivery_state(entry->path()); state && state->taken_over == file) return true;
    }
    return false;
}

} // namespace

// Earlier versions kept one state beside the settings file for the whole program. The folder it names takes it
// over once (a state that names no folder goes to the first folder started), recording which file it took, so that
// a file that cannot be removed (a read-only folder, a file held open) is never taken over twice.
void DeliveryStore::take_over_legacy(const LegacySource& legacy) {
    const FileResult<PathInfo> examined = examine_path(legacy.file);
    if (!examined || examined.value.kind != PathInfo::file) return;
    const TakenOverFile file{examined.value.identity.volume, examined.value.identity.index, examined.value.size,
                             examined.value.modified};
    if (state_.taken_over != file) {
        const std::optional<std::string> text = read_small_regular_file(legacy.file, LEGACY_MAX_BYTES);
        if (!text) return;
        const LegacyState parsed = parse_legacy_state(*text);
        std::optional<SavedPosition> position;
        if (parsed.position) {
            if (identity_of_folder(path_from_utf8(parsed.position->folder)) != legacy.folder) return; // another's
            const LegacyPosition& p = *parsed.position;
            position = SavedPosition{p.token_hash, p.file_name, p.offset, p.volume, p.index};
        } else if (!legacy.states_folder.empty() && taken_over_anywhere(legacy.states_folder, file)) {
            return;
        }
        std::vector<WaitingEvent> interrupted;
        if (parsed.in_flight) interrupted.push_back(*parsed.in_flight);
        // Kept where it is until this folder's state holds it on the disk.
        if (!take_over(parsed.outbox, std::move(interrupted), std::move(position), file)) return;
    }
    remove_durably(legacy.file);
}

} // namespace alembra
