#pragma once

#include "delivery/delivery_state.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace alembra {

// The state file of earlier versions, one per program beside its settings: taken over once by the folder it names.
// Tokens are never kept, only their SHA-256 (`token_hash`), which tells whose an entry is.
struct LegacyPosition {
    std::string token_hash;
    std::string folder;    // UTF-8
    std::string file_name; // the day's file name
    std::uint64_t offset = 0;
    std::uint64_t volume = 0, index = 0; // the file's identity
    bool operator==(const LegacyPosition&) const = default;
};

struct LegacyState {
    std::optional<LegacyPosition> position;
    std::vector<OwnedEvent> outbox;      // in journal order
    std::optional<OwnedEvent> in_flight; // sent, outcome not yet known
    bool operator==(const LegacyState&) const = default;
};

// The file held one line per change, each the whole state as a JSON object; the last line that reads as one is the
// state. Never throws: text that is not such a file gives an empty state, and malformed entries are left out.
LegacyState parse_legacy_state(std::string_view text);
// One line, without its line break (what earlier versions wrote; for tests).
std::string serialize_legacy_state(const LegacyState& state);

// Its name, beside the settings file.
inline constexpr std::string_view LEGACY_STATE_FILE = "agent_state.json";

} // namespace alembra
