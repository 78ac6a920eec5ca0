#pragma once

#include "delivery/delivery_store.h"
#include "delivery/state_recovery.h"

#include <filesystem>
#include <string>
#include <vector>

// What the delivery tests set up again and again: a run that goes on, gatherings, and what a state holds.
namespace alembra::delivery_fixtures {

inline constexpr const char* DAY1 = "2026_12_15_journal.txt";
inline const RunFlag RUNNING{true};

inline OwnedEvent waiting(const std::string& reagent, const std::string& token = "hash") {
    return {token, {"2026-12-15T10:04:00", reagent, 1}};
}

inline std::vector<std::string> reagents(const std::vector<OwnedEvent>& list) {
    std::vector<std::string> names;
    for (const auto& w : list)
        names.push_back(w.event.reagent);
    return names;
}

// The reagents of what the state file holds, in order, each marked when it is on its way.
inline std::vector<std::string> waiting_in(const std::filesystem::path& file) {
    std::vector<std::string> names;
    const auto state = read_delivery_state(file);
    if (!state) return {"(unreadable)"};
    for (const auto& [number, g] : state->gatherings)
        names.push_back(g.owned.event.reagent + (g.on_its_way ? " (on its way)" : ""));
    return names;
}

// Sends the batch as the dispatcher does: every gathering in turn, with its outcome.
inline void send_all(SendBatch& batch) {
    while (batch.next())
        batch.done();
}

} // namespace alembra::delivery_fixtures
