#include "delivery/delivery_state.h"

#include "delivery/json_members.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

#include <utility>
#include <vector>

namespace alembra {

namespace {

using nlohmann::json;

std::string line_of(json record) {
    // Names come from the journal and are valid UTF-8; replace anything else rather than throw.
    return record.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

// A record as one line that says what it is: its type is the key that holds what it tells.
std::string record_line(const char* type, json record) {
    record["type"] = type;
    return line_of(std::move(record));
}

std::optional<SavedPosition> read_position(const json& position) {
    if (!position.is_object()) return std::nullopt;
    const auto token = string_member(position, "token");
    const auto file = string_member(position, "file");
    const auto offset = count_member(position, "offset");
    const auto volume = count_member(position, "volume");
    const auto index = count_member(position, "index");
    if (!token || !file || !offset || !volume || !index) return std::nullopt;
    SavedPosition read{*token, *file, *offset, *volume, *index};
    read.head = count_member(position, "head");
    read.tail = count_member(position, "tail");
    if (read.head.has_value() != read.tail.has_value()) return std::nullopt;
    read.born = count_member(position, "born");
    read.size = count_member(position, "size");
    return read;
}

json position_json(const SavedPosition& p) {
    json position = {
        {"token", p.token_hash}, {"file", p.file_name}, {"offset", p.offset}, {"volume", p.volume}, {"index", p.index}};
    if (p.head && p.tail) {
        position["head"] = *p.head;
        position["tail"] = *p.tail;
    }
    if (p.born) position["born"] = *p.born;
    if (p.size) position["size"] = *p.size;
    return position;
}

json gathering_json(std::uint64_t number, const Gathering& g) {
    return {{"add", number},
            {"token", g.owned.token_hash},
            {"timestamp", g.owned.event.timestamp},
            {"reagent", g.owned.event.reagent},
            {"quantity", g.owned.event.quantity},
            {"on_its_way", g.on_its_way}};
}

// A record is one short line; the longest is a read, which holds the gatherings of one read of the journal.
constexpr std::size_t MAX_RECORD_BYTES = 16 * 1024 * 1024;
// A read with gatherings goes three levels deep: the record, its array and a gathering in it.
constexpr int MAX_RECORD_DEPTH = 4;

std::optional<std::pair<std::uint64_t, Gathering>> read_added(const json& record) {
    const auto number = count_member(record, "add");
    const auto token = string_member(record, "token");
    const auto timestamp = string_member(record, "timestamp");
    const auto reagent = string_member(record, "reagent");
    const auto quantity = count_member(record, "quantity");
    const auto way = record.find("on_its_way");
    if (!number || !token || !timestamp || !reagent || !quantity || way == record.end() || !way->is_boolean())
        return std::nullopt;
    // The last false is sent: an added gathering counts as not started until a sending record
    // follows.
    return std::pair{*number, Gathering{{*token, {*timestamp, *reagent, *quantity}}, way->get<bool>(), false}};
}

// A number already held is replaced. The next number only grows: with 5 as next, adding 7 makes it
// 8, and adding 3 afterwards leaves it at 8.
void add_to(DeliveryState& state, std::uint64_t number, Gathering gathering) {
    state.gatherings[number] = std::move(gathering);
    state.next_number = std::max(state.next_number, number + 1);
}

// A read: its gatherings and position, all or nothing; checked whole before the state changes, so that reading a
// file costs the same for every read however much waits.
bool apply_read(const json& record, DeliveryState& state) {
    const auto gatherings = record.find("read");
    if (gatherings == record.end() || !gatherings->is_array()) return false;
    std::vector<std::pair<std::uint64_t, Gathering>> added;
    added.reserve(gatherings->size());
    for (const json& gathering : *gatherings) {
        auto read = gathering.is_object() ? read_added(gathering) : std::nullopt;
        if (!read) return false;
        added.push_back(std::move(*read));
    }
    std::optional<SavedPosition> position;
    if (const auto member = record.find("position"); member != record.end()) {
        position = read_position(*member);
        if (!position) return false;
    }
    for (auto& [number, gathering] : added)
        add_to(state, number, std::move(gathering));
    if (position) keep_position(state, std::move(*position));
    return true;
}

std::optional<TakenOverFile> read_taken_over(const json& file) {
    if (!file.is_object()) return std::nullopt;
    const auto volume = count_member(file, "volume");
    const auto index = count_member(file, "index");
    const auto size = count_member(file, "size");
    const auto modified = count_member(file, "modified");
    if (!volume || !index || !size || !modified) return std::nullopt;
    return TakenOverFile{*volume, *index, *size, *modified};
}

void hand_over(DeliveryState& state, const std::string& from, const std::string& to) {
    for (auto& [number, gathering] : state.gatherings)
        if (gathering.owned.token_hash == from) gathering.owned.token_hash = to;
    state.refused.erase(from);
}

// Which record this is by the keys it holds, for the files written before each record named its type: the order
// in which they are looked for is that of those versions, so that such a file reads as it always did.
std::string_view type_by_keys(const json& record) {
    for (const char* holds : {"read", "add"})
        if (record.contains(holds)) return holds;
    for (const char* counts : {"on_its_way", "sending"})
        if (count_member(record, counts)) return counts;
    if (string_member(record, "boot")) return "boot";
    for (const char* counts : {"waiting", "done", "next"})
        if (count_member(record, counts)) return counts;
    if (record.contains("position")) return "position";
    for (const char* names : {"folder", "refused", "hand_over"})
        if (string_member(record, names)) return names;
    if (record.contains("taken_over")) return "taken_over";
    return {};
}

// One record applied to the state; false when it is not a record of ours. A record says what it is in its
// "type"; one without it is known by its keys.
bool apply(const json& record, DeliveryState& state) {
    if (!record.is_object() || record.size() == 0) return false;
    const auto named = record.find("type");
    if (named != record.end() && !named->is_string()) return false;
    const std::string type = named != record.end() ? named->get<std::string>() : std::string(type_by_keys(record));
    const auto number = count_member(record, type.c_str());
    const auto found = [&]() { return number ? state.gatherings.find(*number) : state.gatherings.end(); };
    if (type == "read") return apply_read(record, state);
    if (type == "add") {
        auto added = read_added(record);
        if (!added) return false;
        add_to(state, added->first, std::move(added->second));
        return true;
    }
    if (type == "on_its_way" && number) {
        if (const auto going = found(); going != state.gatherings.end()) going->second.on_its_way = true;
        return true;
    }
    if (type == "sending" && number) {
        if (const auto sending = found(); sending != state.gatherings.end())
            sending->second.sent = sending->second.on_its_way;
        return true;
    }
    if (type == "waiting" && number) { // waits again: its request never started
        if (const auto again = found(); again != state.gatherings.end())
            again->second.on_its_way = again->second.sent = false;
        return true;
    }
    if (type == "done" && number) {
        state.gatherings.erase(*number);
        return true;
    }
    if (type == "next" && number) { // the first line after the boot of a rewritten file
        state.next_number = std::max(state.next_number, *number);
        return true;
    }
    if (type == "position") {
        const auto position = record.find("position");
        auto read = position != record.end() ? read_position(*position) : std::nullopt;
        if (!read) return false;
        keep_position(state, std::move(*read));
        return true;
    }
    if (type == "taken_over") {
        const auto taken = record.find("taken_over");
        auto read = taken != record.end() ? read_taken_over(*taken) : std::nullopt;
        if (!read) return false;
        state.taken_over = read;
        return true;
    }
    const auto text = string_member(record, type.c_str());
    if (type == "boot" && text) {
        state.boot = *text;
        return true;
    }
    if (type == "folder" && text) {
        state.folder = *text;
        return true;
    }
    if (type == "refused" && text) {
        state.refused.insert(*text);
        return true;
    }
    if (type == "hand_over" && text) {
        const auto to = string_member(record, "to");
        if (!to) return false;
        hand_over(state, *text, *to);
        return true;
    }
    return false;
}

json parse_record(std::string_view line) {
    // Gives a null value for a refused line, and the parser gives a discarded one for bad JSON
    // instead of throwing; neither is an object, so apply turns both down. Size and depth are
    // checked before the parser spends memory or stack on the line.
    if (line.empty() || line.size() > MAX_RECORD_BYTES || !nests_within(line, MAX_RECORD_DEPTH)) return json();
    return json::parse(line, nullptr, false);
}

// The lowest number a record gives to a gathering (one that adds).
std::uint64_t first_added(const json& record) {
    if (const auto number = count_member(record, "add")) return *number;
    std::uint64_t lowest = std::numeric_limits<std::uint64_t>::max();
    if (const auto read = record.find("read"); read != record.end() && read->is_array())
        for (const json& gathering : *read)
            if (const auto number = count_member(gathering, "add")) lowest = std::min(lowest, *number);
    return lowest;
}

} // namespace

std::string added_record(std::uint64_t number, const Gathering& g) {
    return record_line("add", gathering_json(number, g));
}

std::string read_record(std::uint64_t first_number, const std::vector<Gathering>& gatherings,
                        const std::optional<SavedPosition>& position) {
    json read = json::array();
    for (std::size_t i = 0; i < gatherings.size(); ++i)
        read.push_back(gathering_json(first_number + i, gatherings[i]));
    json record = {{"read", std::move(read)}};
    if (position) record["position"] = position_json(*position);
    return record_line("read", std::move(record));
}

std::string on_its_way_record(std::uint64_t number) {
    return record_line("on_its_way", {{"on_its_way", number}});
}

std::string sending_record(std::uint64_t number) {
    return record_line("sending", {{"sending", number}});
}

std::string waiting_again_record(std::uint64_t number) {
    return record_line("waiting", {{"waiting", number}});
}

std::string done_record(std::uint64_t number) {
    return record_line("done", {{"done", number}});
}

std::string position_record(const SavedPosition& p) {
    return record_line("position", {{"position", position_json(p)}});
}

std::string state_records(const DeliveryState& state) {
    // The folder near the top, where a look at the file's first lines finds it.
    std::string text = boot_record(state.boot) + record_line("next", {{"next", state.next_number}});
    if (!state.folder.empty()) text += folder_record(state.folder);
    for (const auto& [file_name, position] : state.positions)
        text += position_record(position);
    if (state.taken_over) text += taken_over_record(*state.taken_over);
    for (const std::string& token_hash : state.refused)
        text += refused_record(token_hash);
    for (const auto& [number, gathering] : state.gatherings) {
        text += added_record(number, gathering);
        if (gathering.sent) text += sending_record(number);
    }
    return text;
}

void keep_position(DeliveryState& state, SavedPosition position) {
    const std::string file_name = position.file_name;
    state.positions.insert_or_assign(file_name, std::move(position));
    // The earliest days' go, but never the one just kept: a file followed under an old date (a clock set back, in a
    // folder of many later days) goes on where it is read to.
    while (state.positions.size() > MAX_SAVED_POSITIONS)
        state.positions.erase(state.positions.begin()->first != file_name ? state.positions.begin()
                                                                          : std::next(state.positions.begin()));
}

std::string boot_record(const std::string& boot) {
    return record_line("boot", {{"boot", boot}});
}

std::string folder_record(const std::string& folder) {
    return record_line("folder", {{"folder", folder}});
}

std::string refused_record(const std::string& token_hash) {
    return record_line("refused", {{"refused", token_hash}});
}

std::string handed_over_record(const std::string& from, const std::string& to) {
    return record_line("hand_over", {{"hand_over", from}, {"to", to}});
}

std::string taken_over_record(const TakenOverFile& file) {
    return record_line(
        "taken_over",
        {{"taken_over",
          {{"volume", file.volume}, {"index", file.index}, {"size", file.size}, {"modified", file.modified}}}});
}

std::optional<DeliveryState> read_state_records(std::string_view text, StateCause& problem, TornStretches* torn) {
    DeliveryState state;
    TornStretches found;
    std::size_t line_number = 0, records = 0;
    std::size_t unread_from = 0, unread_to = 0; // the unreadable lines since the last record that read
    std::vector<std::uint64_t> held_at_tear;    // the gatherings held when they began
    std::uint64_t gap_from = 0; // the next number when a torn stretch began, until a number is given after it
    while (!text.empty()) {
        ++line_number;
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const json record = parse_record(line);
        if (line_number == 1 && !(record.is_object() && string_member(record, "boot"))) {
            problem.kind = line.empty() && text.empty() ? StateCause::empty_file : StateCause::no_first_line;
            return std::nullopt; // every state file is made whole, beginning with this record
        }
        if (unread_from == 0) {
            const std::uint64_t next_number = state.next_number;
            if (apply(record, state)) {
                ++records;
                if (gap_from && state.next_number > next_number) {
                    // The first number given after a tear: those before it since the tear were given there.
                    found.lost_gatherings += std::max(first_added(record), gap_from) - gap_from;
                    gap_from = 0;
                }
                continue;
            }
            unread_from = unread_to = line_number;
            held_at_tear.clear();
            for (const auto& [number, gathering] : state.gatherings)
                held_at_tear.push_back(number);
            if (!gap_from) gap_from = state.next_number;
            continue;
        }
        if (DeliveryState scratch; !apply(record, scratch)) {
            unread_to = line_number;
            continue;
        }
        // Records again after lines that did not read: a page torn by a power cut from the end that was not
        // flushed yet. A request leaves only once its gathering's mark is on the disk, so the torn lines can have
        // sent none that was not already marked then: those on their way may have arrived (their outcome may be
        // what was torn) and count as sent; the waiting ones certainly did not leave, and wait.
        if (!found.first_line) found.first_line = unread_from;
        found.last_line = unread_to;
        for (const std::uint64_t number : held_at_tear)
            if (const auto kept = state.gatherings.find(number);
                kept != state.gatherings.end() && kept->second.on_its_way)
                kept->second.sent = true;
        unread_from = unread_to = 0;
        const std::uint64_t next_number = state.next_number;
        apply(record, state);
        ++records;
        if (state.next_number > next_number) {
            found.lost_gatherings += std::max(first_added(record), gap_from) - gap_from;
            gap_from = 0;
        }
    }
    if (records == 0) {
        problem.kind = StateCause::nothing_readable;
        return std::nullopt;
    }
    found.ends_cut = unread_from != 0;
    if (torn) *torn = found;
    return state;
}

} // namespace alembra
