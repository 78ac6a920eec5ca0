#pragma once

#include "collect/reagent_event.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace alembra {

// What the agent keeps on disk between runs so that every gathering is delivered once: how far the day's file
// was read, the gatherings still waiting to be sent, and the one being sent when the program ended. Tokens are
// never kept, only their SHA-256 (`token_hash`), which tells whose an entry is.
struct SavedPosition {
    std::string token_hash;
    std::string folder;    // UTF-8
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

struct DeliveryState {
    std::optional<SavedPosition> position;
    std::vector<WaitingEvent> outbox;      // in journal order
    std::optional<WaitingEvent> in_flight; // sent, outcome not yet known
    bool operator==(const DeliveryState&) const = default;
};

// The state file holds one line per change, each the whole state as a JSON object; the last line that reads as
// one is the state. A line cut short by a crash is thus simply passed over. Never throws: text that is not a
// state file gives an empty state, and entries that are malformed are left out.
DeliveryState parse_delivery_state(std::string_view text);
// One line, without its line break.
std::string serialize_delivery_state(const DeliveryState& state);

// The state file's name, kept beside the settings file.
inline constexpr std::string_view DELIVERY_STATE_FILE = "agent_state.json";

} // namespace alembra
