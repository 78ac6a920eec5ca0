#pragma once

#include "collect/reagent_event.h"

#include <cstdint>
#include <map>
#include <optional>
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
    bool operator==(const SavedPosition&) const = default;
};

struct WaitingEvent {
    std::string token_hash;
    ReagentEvent event;
    bool operator==(const WaitingEvent&) const = default;
};

struct Gathering {
    WaitingEvent waiting;
    bool on_its_way = false; // taken to be sent: its outcome is not known yet
    bool sent = false;       // on its way, and its request has been started
    bool operator==(const Gathering&) const = default;
};

struct DeliveryState {
    std::string boot; // the machine's boot when the file was last rewritten (see boot_session)
    std::optional<SavedPosition> position;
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
// The whole state as records.
std::string state_records(const DeliveryState& state);

// Applies the records of a state file. What follows the last record that reads is passed over when nothing after
// it reads either: a write cut short by a crash, or the end a power cut left zeroed before it was flushed. A file
// with no record at all, or with a record after one that does not read, is broken: nullopt, with why in problem.
// Never throws.
std::optional<DeliveryState> read_state_records(std::string_view text, std::string& problem);

} // namespace alembra
