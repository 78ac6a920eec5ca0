#pragma once

#include "collect/reagent_event.h"
#include "delivery/state_cause.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace alembra {

// What the agent keeps on disk for one journal folder so that every gathering is delivered once: how far the day's
// file was read, and every gathering not yet delivered, waiting or on its way. Tokens are never kept, only their
// SHA-256 (`token_hash`), which tells whose an entry is.
struct SavedPosition {
    std::string token_hash;
    std::string file_name; // the day's file name
    std::uint64_t offset = 0;
    std::uint64_t volume = 0, index = 0; // the file's identity
    // What the file held before offset (hashes of its first bytes and of those just before offset): the file is
    // known again by them, also as a copy elsewhere. Missing in the states of earlier versions.
    std::optional<std::uint64_t> head{}, tail{};
    // When the file was made, where the system tells (an inode number given back to a new file is not the same
    // file), and how long it was when the position was saved (a journal only grows). Missing in earlier versions.
    std::optional<std::uint64_t> born{}, size{};
    bool operator==(const SavedPosition&) const = default;
};

// A gathering and whose it is: the hash of the token it is sent under.
struct OwnedEvent {
    std::string token_hash;
    ReagentEvent event;
    bool operator==(const OwnedEvent&) const = default;
};

// A gathering the state keeps until it has been delivered: waiting (not on its way), or on its way.
struct Gathering {
    OwnedEvent owned;
    bool on_its_way = false; // taken to be sent: its outcome is not known yet
    bool sent = false;       // on its way, and its request has been started
    bool operator==(const Gathering&) const = default;
};

// The state file of an earlier version that this state took over: never taken over again, even where it could not
// be removed.
struct TakenOverFile {
    std::uint64_t volume = 0, index = 0; // its identity
    std::uint64_t size = 0, modified = 0;
    bool operator==(const TakenOverFile&) const = default;
};

struct DeliveryState {
    std::string boot;   // the machine's boot when the file was last rewritten (see boot_session)
    std::string folder; // the journal folder's path (UTF-8) when it was last rewritten; empty in earlier versions
    // Where reading stopped in each day's file, by file name: every file goes on from its own, whatever day the
    // clock says it is. The states of earlier versions hold one.
    std::map<std::string, SavedPosition> positions;
    std::optional<TakenOverFile> taken_over;
    std::set<std::string> refused; // token hashes the service answered 401: what waits under them goes with the next
                                   // token it accepts
    std::map<std::uint64_t, Gathering> gatherings; // by number, which is journal order
    std::uint64_t next_number = 1;
    bool operator==(const DeliveryState&) const = default;
};

// The state file is a log of small records, one JSON object a line: a change costs one short line however much
// waits, and the file is rewritten as the records of its state alone once it has grown.
std::string added_record(std::uint64_t number, const Gathering& gathering);
// The gatherings of one read and how far the journal was read with them, as one record: a write cut short drops
// the whole read, never its gatherings without its position.
std::string read_record(std::uint64_t first_number, const std::vector<Gathering>& gatherings,
                        const std::optional<SavedPosition>& position);
std::string on_its_way_record(std::uint64_t number);
std::string sending_record(std::uint64_t number);
std::string waiting_again_record(std::uint64_t number);
std::string done_record(std::uint64_t number);
std::string position_record(const SavedPosition& position);
std::string taken_over_record(const TakenOverFile& file);
std::string refused_record(const std::string& token_hash);
std::string folder_record(const std::string& folder);
std::string boot_record(const std::string& boot);
// Every gathering waiting under from is now to's; from is no longer refused.
std::string handed_over_record(const std::string& from, const std::string& to);
// The most positions a state keeps: those of the latest days' files (by name, which is by date).
inline constexpr std::size_t MAX_SAVED_POSITIONS = 32;
// Keeps position as its file's, and forgets the earliest days' beyond MAX_SAVED_POSITIONS (never position's own).
void keep_position(DeliveryState& state, SavedPosition position);
// The whole state as records.
std::string state_records(const DeliveryState& state);

// What a power cut tore out of the middle of a state file's unflushed end: lines that do not read, with readable
// records after them. Whatever those lines held may have happened: every gathering the state held when they began
// counts as on its way and sent (told as unknown, never sent again), and the numbers given to gatherings there
// that no later record names are lost, their content with them.
struct TornStretches {
    std::size_t first_line = 0, last_line = 0; // of the unreadable lines, counted from 1; 0: none
    std::uint64_t lost_gatherings = 0;
    bool ends_cut = false; // the last lines did not read (a write cut short): the file must not be appended to
};

// Applies the records of a state file. What follows the last record that reads is passed over when nothing after
// it reads either: a write cut short by a crash, or the end a power cut left zeroed before it was flushed;
// unreadable lines with records after them are torn (above). A file that does not begin with its first record
// (every state file is made whole with it: an empty one is not one), or whose lines are not records of ours at
// all, is broken: nullopt, with why in problem. Records longer than a state file ever writes, or nested deeper, do
// not read. Never throws.
std::optional<DeliveryState> read_state_records(std::string_view text, StateCause& problem,
                                                TornStretches* torn = nullptr);

} // namespace alembra
