#pragma once

#include "delivery/delivery_state.h"
#include "delivery/state_log.h"
#include "platform/file_identity.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace alembra {

// Where a journal folder's state file stands among the others, for what it may take over at its first use: the
// state of a folder it replaces (the same path, or a folder that is gone: moved to another disk, recreated), and
// the state file of earlier versions, one per program, which goes to the folder it names (naming none, to the
// first folder started).
struct StatePlace {
    std::string folder; // the journal folder's path, UTF-8, as the player gave it
    FileIdentity folder_identity;
    std::filesystem::path states_folder; // where every folder's state is kept
    std::filesystem::path legacy_file;   // empty: none
    // Whether this folder holds the day's file of position with the same bytes before it: the proof that it is the
    // journal whose state that is. Without it no state passes to this folder.
    std::function<bool(const SavedPosition& position)> holds_journal_of{};
};

// Gatherings that wait in the state of a journal folder that cannot be found any more.
struct WaitingInLostFolder {
    std::string folder; // UTF-8, as the player gave it then
    std::uint64_t count = 0;
    bool operator==(const WaitingInLostFolder&) const = default;
};

// What was wrong with the state file found at opening, and what became of it.
struct StateProblem {
    enum Kind {
        unreadable, // not a state file: moved aside, the state begins empty
        torn,       // lines that cannot be read amid the records: what still reads is used, a copy is kept
    };
    Kind kind = unreadable;
    StateCause cause{};                          // unreadable: why it could not be read
    std::string kept_as{};                       // the file name it was moved or copied to; empty when that failed
    std::string keeping_error{};                 // why it could not be moved or copied
    std::uint64_t first_line = 0, last_line = 0; // torn: the lines that could not be read
    std::uint64_t lost_gatherings = 0;           // torn: gatherings named only there
    bool operator==(const StateProblem&) const = default;
};

// What a store holds in memory of its state, and what its opening found.
struct KeptState {
    DeliveryState state;
    std::vector<std::uint64_t> interrupted; // on their way when the program last ended, not told yet
    bool unread = false; // the file could not be read (or set aside): it is read before anything is written
    std::optional<StateProblem> problem;
    std::optional<std::string> taken_over_from;
    std::vector<WaitingInLostFolder> waiting_elsewhere; // found at opening, not told yet
};

// Opens the state of log's file at its first use: takes over the state of a folder this one replaces, reads the
// file (a file that is not a state file is moved aside, one torn by a power cut is copied aside and used), sorts
// out what was on its way when the program last ended, and takes over the file of an earlier version. Never
// throws; what went wrong is in the problem and the log's error.
KeptState open_state(StateLog& log, const std::optional<StatePlace>& place);

// Reads the file again after it could not be read, with what came meanwhile (in kept) after what it holds; false,
// kept as it was, when it still cannot be read.
bool read_state_again(StateLog& log, KeptState& kept);

// What a state file holds, read without changing anything; nullopt when it is missing, unreadable or broken.
std::optional<DeliveryState> read_delivery_state(const std::filesystem::path& file);

// The state file of the journal folder whose identity is folder, in the folder that keeps the program's states.
std::filesystem::path state_file_of_folder(const std::filesystem::path& states_folder, const FileIdentity& folder);

// Taking over what a replaced folder or an earlier version left (state_takeover.cpp).
void take_over_replaced_folder(const std::filesystem::path& file, const StatePlace& place, KeptState& kept);
void take_over_legacy(StateLog& log, const StatePlace& place, KeptState& kept);

} // namespace alembra
