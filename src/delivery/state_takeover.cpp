#include "delivery/legacy_state.h"
#include "delivery/state_recovery.h"
#include "platform/durable_files.h"
#include "platform/file_identity.h"
#include "platform/file_io.h"
#include "platform/utf8_path.h"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <tuple>

namespace alembra {

namespace {

// The position of the latest day's file whose bytes before it are known: what a folder must hold to prove that it
// is the same journal.
const SavedPosition* latest_fingerprinted(const DeliveryState& state) {
    const SavedPosition* latest = nullptr;
    for (const auto& [file_name, position] : state.positions) // by name, which is by date
        if (position.head && position.tail) latest = &position;
    return latest;
}

constexpr std::size_t LEGACY_MAX_BYTES = 64 * 1024 * 1024;
constexpr std::size_t FOLDER_LOOK_BYTES = 64 * 1024; // a state file names its folder in its first lines

bool is_state_file_name(const std::string& name) {
    return name.rfind("agent_state-", 0) == 0 && name.size() > 5 && name.substr(name.size() - 5) == ".json";
}

// Whether the state of any journal folder has taken over this very file already.
bool taken_over_anywhere(const std::filesystem::path& states_folder, const TakenOverFile& file) {
    std::error_code error;
    for (std::filesystem::directory_iterator entry(states_folder, error), end; !error && entry != end;
         entry.increment(error)) {
        if (!is_state_file_name(entry->path().filename().string())) continue;
        if (const auto state = read_delivery_state(entry->path()); state && state->taken_over == file) return true;
    }
    return false;
}

// The journal folder a state file names in its first lines, without reading the rest; nullopt when it names none.
std::optional<std::string> folder_named_by(const std::filesystem::path& state_file) {
    ReadOnlyFile in;
    if (!in.open(state_file)) return std::nullopt;
    std::string head(FOLDER_LOOK_BYTES, '\0');
    const FileResult<std::size_t> got = in.read(head.data(), head.size());
    if (!got) return std::nullopt;
    head.resize(got.value);
    head.resize(std::min(head.size(), head.rfind('\n') == std::string::npos ? 0 : head.rfind('\n') + 1));
    StateCause problem;
    const std::optional<DeliveryState> state = read_state_records(head, problem);
    if (!state || state->folder.empty()) return std::nullopt;
    return state->folder;
}

// Gatherings and position from the file of an earlier version, added as waiting; true once they are on the disk,
// false (nothing taken) when they could not be written.
bool take_over(StateLog& log, KeptState& kept, std::vector<OwnedEvent> waiting, std::vector<OwnedEvent> interrupted,
               std::optional<SavedPosition> position, const TakenOverFile& from) {
    if (log.error()) return false;
    DeliveryState& state = kept.state;
    const DeliveryState before = state;
    const std::vector<std::uint64_t> interrupted_before = kept.interrupted;
    for (OwnedEvent& w : waiting)
        state.gatherings[state.next_number++] = Gathering{std::move(w), false, false};
    for (OwnedEvent& w : interrupted) {
        kept.interrupted.push_back(state.next_number);
        state.gatherings[state.next_number++] = Gathering{std::move(w), true, true};
    }
    if (position && !state.positions.count(position->file_name)) keep_position(state, std::move(*position));
    state.taken_over = from;
    if (!log.rewrite(
            state)) { // taken over only once it is on the disk: otherwise it stays where it was, and only there
        state = before;
        kept.interrupted = interrupted_before;
        log.clear_error();
        log.rewrite_before_appending();
        return false;
    }
    return true;
}

// The identity of the folder whose state a file is, from its name (agent_state-{volume}-{index}.json).
std::optional<FileIdentity> folder_identity_in_name(const std::string& name) {
    unsigned long long volume = 0, index = 0;
    char end = 0;
    if (std::sscanf(name.c_str(), "agent_state-%llx-%llx.jso%c", &volume, &index, &end) != 3 || end != 'n')
        return std::nullopt;
    return FileIdentity{volume, index};
}

// Whether the journal folder a state was kept for cannot be found any more: its path names nothing, or another
// folder. nullopt when that cannot be told (the path cannot be examined, the state's file names no identity).
std::optional<bool> folder_gone(const std::string& folder, const std::filesystem::path& state_file) {
    const std::optional<FileIdentity> kept_for = folder_identity_in_name(utf8_from_path(state_file.filename()));
    if (!kept_for) return std::nullopt;
    const FileResult<PathInfo> named = examine_path(path_from_utf8(folder));
    if (!named) return std::nullopt;
    return named.value.kind == PathInfo::missing || named.value.identity != *kept_for;
}

std::uint64_t waiting_in(const DeliveryState& state) {
    std::uint64_t count = 0;
    for (const auto& [number, gathering] : state.gatherings)
        if (!gathering.on_its_way) ++count;
    return count;
}

} // namespace

// A folder seen for the first time may be a journal this program followed elsewhere: moved to another disk,
// recreated, copied before the old one was deleted. A state passes to it only on proof: the folder it was kept for
// cannot be found any more, and this folder holds the day's file it was read from with the same bytes before the
// saved position. The same path is no proof (two installs behind one link), nor a folder missing for now (a drive
// unplugged): those states stay where they are. What waits in the state of a folder that cannot be found, and did
// not pass here, is named at the start.
void take_over_replaced_folder(const std::filesystem::path& file, const StatePlace& place, KeptState& kept) {
    if (file.empty() || place.folder.empty() || place.states_folder.empty()) return;
    const FileResult<PathInfo> own = examine_path(file);
    const bool fresh = own && own.value.kind == PathInfo::missing;
    struct Candidate {
        std::filesystem::path file;
        std::string folder;
        std::uint64_t modified = 0;
    };
    std::optional<Candidate> chosen;
    std::vector<WaitingInLostFolder> lost;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(place.states_folder, error), end; !error && entry != end;
         entry.increment(error)) {
        if (!is_state_file_name(entry->path().filename().string()) || entry->path() == file) continue;
        const std::optional<std::string> folder = folder_named_by(entry->path());
        if (!folder || folder_gone(*folder, entry->path()) != true) continue; // still there, or unknown
        const std::optional<DeliveryState> state = read_delivery_state(entry->path());
        if (!state) continue;
        const SavedPosition* latest = latest_fingerprinted(*state);
        const bool proven = fresh && latest && place.holds_journal_of && place.holds_journal_of(*latest);
        const FileResult<PathInfo> info = examine_path(entry->path());
        if (proven && info && info.value.kind == PathInfo::file) {
            if (chosen) { // the older of two proven ones is still lost
                if (chosen->modified >= info.value.modified) {
                    if (const std::uint64_t count = waiting_in(*state)) lost.push_back({*folder, count});
                    continue;
                }
                if (const auto earlier = read_delivery_state(chosen->file))
                    if (const std::uint64_t count = waiting_in(*earlier)) lost.push_back({chosen->folder, count});
            }
            chosen = Candidate{entry->path(), *folder, info.value.modified};
            continue;
        }
        if (const std::uint64_t count = waiting_in(*state)) lost.push_back({*folder, count});
    }
    kept.waiting_elsewhere = std::move(lost);
    if (!chosen) return;
    std::error_code moved;
    std::filesystem::rename(chosen->file, file, moved);
    if (moved) {
        if (const auto state = read_delivery_state(chosen->file))
            if (const std::uint64_t count = waiting_in(*state))
                kept.waiting_elsewhere.push_back({chosen->folder, count});
        return;
    }
    kept.taken_over_from = chosen->folder;
}

// Earlier versions kept one state beside the settings file for the whole program. The folder it names takes it
// over once (a state that names no folder goes to the first folder started), recording which file it took, so that
// a file that cannot be removed (a read-only folder, a file held open) is never taken over twice.
void take_over_legacy(StateLog& log, const StatePlace& legacy, KeptState& kept) {
    if (legacy.legacy_file.empty()) return;
    const FileResult<PathInfo> examined = examine_path(legacy.legacy_file);
    if (!examined || examined.value.kind != PathInfo::file) return;
    const TakenOverFile file{examined.value.identity.volume, examined.value.identity.index, examined.value.size,
                             examined.value.modified};
    if (kept.state.taken_over != file) {
        const std::optional<std::string> text = read_small_regular_file(legacy.legacy_file, LEGACY_MAX_BYTES);
        if (!text) return;
        const LegacyState parsed = parse_legacy_state(*text);
        std::optional<SavedPosition> position;
        if (parsed.position) {
            if (identity_of_folder(path_from_utf8(parsed.position->folder)) != legacy.folder_identity)
                return; // another's
            const LegacyPosition& p = *parsed.position;
            position = SavedPosition{p.token_hash, p.file_name, p.offset, p.volume, p.index};
        } else if (!legacy.states_folder.empty() && taken_over_anywhere(legacy.states_folder, file)) {
            return;
        }
        std::vector<OwnedEvent> interrupted;
        if (parsed.in_flight) interrupted.push_back(*parsed.in_flight);
        // Kept where it is until this folder's state holds it on the disk.
        if (!take_over(log, kept, parsed.outbox, std::move(interrupted), std::move(position), file)) return;
    }
    remove_durably(legacy.legacy_file);
}

} // namespace alembra
