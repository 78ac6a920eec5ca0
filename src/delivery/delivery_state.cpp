#include "delivery/delivery_state.h"

#include "delivery/json_members.h"

#include <nlohmann/json.hpp>

namespace alembra {

namespace {

using nlohmann::json;

std::string line_of(const json& record) {
    // Names come from the journal and are valid UTF-8; replace anything else rather than throw.
    return record.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

std::optional<SavedPosition> read_position(const json& position) {
    if (!position.is_object()) return std::nullopt;
    const auto token = string_member(position, "token");
    const auto file = string_member(position, "file");
    const auto offset = count_member(position, "offset");
    const auto volume = count_member(position, "volume");
    const auto index = count_member(position, "index");
    if (!token || !file || !offset || !volume || !index) return std::nullopt;
    return SavedPosition{*token, *file, *offset, *volume, *index};
}

json position_json(const SavedPosition& p) {
    return {{"token", p.token_hash}, {"file", p.file_name}, {"offset", p.offset}, {"volume", p.volume},
            {"index", p.index}};
}

json gathering_json(std::uint64_t number, const Gathering& g) {
    return {{"add", number},
            {"token", g.waiting.token_hash},
            {"timestamp", g.waiting.event.timestamp},
            {"reagent", g.waiting.event.reagent},
            {"quantity", g.waiting.event.quantity},
            {"on_its_way", g.on_its_way}};
}

bool apply(const json& record, DeliveryState& state);

// A read: its gatherings and position, all or nothing.
bool apply_read(const json& record, DeliveryState& state) {
    const auto gatherings = record.find("read");
    if (!gatherings->is_array()) return false;
    DeliveryState after = state;
    for (const json& gathering : *gatherings)
        if (!gathering.is_object() || !gathering.contains("add") || !apply(gathering, after)) return false;
    if (const auto position = record.find("position"); position != record.end()) {
        auto read = read_position(*position);
        if (!read) return false;
        after.position = std::move(read);
    }
    state = std::move(after);
    return true;
}

// One record applied to the state; false when it is not a record of ours.
bool apply(const json& record, DeliveryState& state) {
    if (!record.is_object() || record.size() == 0) return false;
    if (record.contains("read")) return apply_read(record, state);
    const auto number = [&](const char* name) { return count_member(record, name); };
    if (const auto added = number("add")) {
        const auto token = string_member(record, "token");
        const auto timestamp = string_member(record, "timestamp");
        const auto reagent = string_member(record, "reagent");
        const auto quantity = count_member(record, "quantity");
        const auto way = record.find("on_its_way");
        if (!token || !timestamp || !reagent || !quantity || way == record.end() || !way->is_boolean()) return false;
        state.gatherings[*added] = Gathering{{*token, {*timestamp, *reagent, *quantity}}, way->get<bool>(), false};
        state.next_number = std::max(state.next_number, *added + 1);
        return true;
    }
    if (const auto going = number("on_its_way")) {
        if (const auto found = state.gatherings.find(*going); found != state.gatherings.end())
            found->second.on_its_way = true;
        return true;
    }
    if (const auto sending = number("sending")) {
        if (const auto found = state.gatherings.find(*sending); found != state.gatherings.end())
            found->second.sent = found->second.on_its_way;
        return true;
    }
    if (const auto boot = string_member(record, "boot")) {
        state.boot = *boot;
        return true;
    }
    if (const auto again = number("waiting")) {
        if (const auto found = state.gatherings.find(*again); found != state.gatherings.end())
            found->second.on_its_way = found->second.sent = false;
        return true;
    }
    if (const auto done = number("done")) {
        state.gatherings.erase(*done);
        return true;
    }
    if (const auto next = number("next")) { // the first line of a rewritten file
        state.next_number = std::max(state.next_number, *next);
        return true;
    }
    if (const auto position = record.find("position"); position != record.end()) {
        auto read = read_position(*position);
        if (!read) return false;
        state.position = std::move(read);
        return true;
    }
    return false;
}

} // namespace

std::string added_record(std::uint64_t number, const Gathering& g) {
    return line_of(gathering_json(number, g));
}

std::string read_record(std::uint64_t first_number, const std::vector<Gathering>& gatherings,
                        const std::optional<SavedPosition>& position) {
    json read = json::array();
    for (std::size_t i = 0; i < gatherings.size(); ++i)
        read.push_back(gathering_json(first_number + i, gatherings[i]));
    json record = {{"read", std::move(read)}};
    if (position) record["position"] = position_json(*position);
    return line_of(record);
}

std::string on_its_way_record(std::uint64_t number) {
    return line_of({{"on_its_way", number}});
}

std::string sending_record(std::uint64_t number) {
    return line_of({{"sending", number}});
}

std::string waiting_again_record(std::uint64_t number) {
    return line_of({{"waiting", number}});
}

std::string done_record(std::uint64_t number) {
    return line_of({{"done", number}});
}

std::string position_record(const SavedPosition& p) {
    return line_of({{"position", position_json(p)}});
}

std::string state_records(const DeliveryState& state) {
    std::string text = line_of({{"boot", state.boot}}) + line_of({{"next", state.next_number}});
    if (state.position) text += position_record(*state.position);
    for (const auto& [number, gathering] : state.gatherings) {
        text += added_record(number, gathering);
        if (gathering.sent) text += sending_record(number);
    }
    return text;
}

std::optional<DeliveryState> read_state_records(std::string_view text, std::string& problem) {
    DeliveryState state;
    std::size_t line_number = 0, records = 0;
    std::optional<std::size_t> first_unread; // the line number of the first line that did not read
    while (!text.empty()) {
        ++line_number;
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const json record = line.empty() ? json() : json::parse(line, nullptr, false);
        if (!first_unread && apply(record, state)) {
            ++records;
            continue;
        }
        if (!first_unread) {
            first_unread = line_number;
            continue;
        }
        if (DeliveryState scratch; apply(record, scratch)) {
            problem = "riga " + std::to_string(*first_unread) + " illeggibile";
            return std::nullopt; // a record after one that did not read: not a write cut short
        }
    }
    if (first_unread && records == 0) {
        problem = "nessun dato leggibile";
        return std::nullopt;
    }
    return state;
}

} // namespace alembra
