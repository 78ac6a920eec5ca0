#include "delivery/legacy_state.h"

#include "delivery/json_members.h"

#include <nlohmann/json.hpp>

namespace alembra {

namespace {

using nlohmann::json;

constexpr int LEGACY_MAX_DEPTH = 3;

std::optional<LegacyPosition> read_position(const json& object) {
    if (!object.is_object()) return std::nullopt;
    const auto token = string_member(object, "token");
    const auto folder = string_member(object, "folder");
    const auto file = string_member(object, "file");
    const auto offset = count_member(object, "offset");
    const auto volume = count_member(object, "volume");
    const auto index = count_member(object, "index");
    if (!token || !folder || !file || !offset || !volume || !index) return std::nullopt;
    return LegacyPosition{*token, *folder, *file, *offset, *volume, *index};
}

std::optional<OwnedEvent> read_waiting(const json& object) {
    if (!object.is_object()) return std::nullopt;
    const auto token = string_member(object, "token");
    const auto timestamp = string_member(object, "timestamp");
    const auto reagent = string_member(object, "reagent");
    const auto quantity = count_member(object, "quantity");
    if (!token || !timestamp || !reagent || !quantity) return std::nullopt;
    return OwnedEvent{*token, ReagentEvent{*timestamp, *reagent, *quantity}};
}

json write_waiting(const OwnedEvent& waiting) {
    return {{"token", waiting.token_hash},
            {"timestamp", waiting.event.timestamp},
            {"reagent", waiting.event.reagent},
            {"quantity", waiting.event.quantity}};
}

} // namespace

LegacyState parse_legacy_state(std::string_view text) {
    json root;
    // From the last line backwards, to the first that reads as an object.
    while (!text.empty()) {
        std::string_view rest = text;
        if (rest.back() == '\n') rest.remove_suffix(1);
        const std::size_t line_break = rest.rfind('\n');
        const std::size_t begin = line_break == std::string_view::npos ? 0 : line_break + 1;
        const std::string_view line = rest.substr(begin);
        // The deepest a state of ours nests is three: anything deeper is not one, and is not parsed at all.
        root = nests_within(line, LEGACY_MAX_DEPTH) ? json::parse(line, nullptr, false) : json();
        if (root.is_object()) break; // a parse failure comes back as "discarded"
        text = text.substr(0, begin);
    }
    LegacyState state;
    if (!root.is_object()) return state;
    if (const auto position = root.find("position"); position != root.end()) state.position = read_position(*position);
    if (const auto outbox = root.find("outbox"); outbox != root.end() && outbox->is_array())
        for (const json& entry : *outbox)
            if (auto waiting = read_waiting(entry)) state.outbox.push_back(std::move(*waiting));
    if (const auto in_flight = root.find("in_flight"); in_flight != root.end())
        state.in_flight = read_waiting(*in_flight);
    return state;
}

std::string serialize_legacy_state(const LegacyState& state) {
    json root = json::object();
    root["version"] = 1;
    if (const auto& p = state.position)
        root["position"] = {{"token", p->token_hash}, {"folder", p->folder}, {"file", p->file_name},
                            {"offset", p->offset},    {"volume", p->volume}, {"index", p->index}};
    json outbox = json::array();
    for (const OwnedEvent& waiting : state.outbox)
        outbox.push_back(write_waiting(waiting));
    root["outbox"] = std::move(outbox);
    if (state.in_flight) root["in_flight"] = write_waiting(*state.in_flight);
    // Names come from the journal and are valid UTF-8; replace anything else rather than throw.
    return root.dump(-1, ' ', true, json::error_handler_t::replace);
}

} // namespace alembra
