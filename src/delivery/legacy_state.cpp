#include "delivery/legacy_state.h"

#include "delivery/json_members.h"

#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

namespace alembra {

namespace {

using nlohmann::json;

// The root object is level one, the outbox array level two and each entry in it level three.
constexpr int LEGACY_MAX_DEPTH = 3;

// The members of a flat object that the state reads: a later member of the same name replaces an earlier one, and
// one of another type (an object, a negative number...) leaves the name without a value, as when the object is
// built whole.
struct FlatObject {
    std::optional<std::string> token, folder, file, timestamp, reagent;
    std::optional<std::uint64_t> offset, volume, index, quantity;

    std::optional<std::string>* text_member(const std::string& name) {
        if (name == "token") return &token;
        if (name == "folder") return &folder;
        if (name == "file") return &file;
        if (name == "timestamp") return &timestamp;
        if (name == "reagent") return &reagent;
        return nullptr;
    }
    std::optional<std::uint64_t>* count_member(const std::string& name) {
        if (name == "offset") return &offset;
        if (name == "volume") return &volume;
        if (name == "index") return &index;
        if (name == "quantity") return &quantity;
        return nullptr;
    }
    std::optional<LegacyPosition> position() const {
        if (!token || !folder || !file || !offset || !volume || !index) return std::nullopt;
        return LegacyPosition{*token, *folder, *file, *offset, *volume, *index};
    }
    std::optional<OwnedEvent> waiting() const {
        if (!token || !timestamp || !reagent || !quantity) return std::nullopt;
        return OwnedEvent{*token, ReagentEvent{*timestamp, *reagent, *quantity}};
    }
};

// Reads one line of the file without building it: each entry of the outbox is kept as it ends, or dropped when it
// is not one, so that a line of millions of empty objects costs one look at each byte and no more memory than what
// it really holds.
class LegacyStateReader : public nlohmann::json_sax<json> {
public:
    LegacyState state;

    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t) override { return scalar(); }
    bool number_unsigned(number_unsigned_t value) override {
        if (depth_ == entry_depth() && object_)
            if (auto* member = object_->count_member(key_)) {
                *member = value;
                return true;
            }
        return scalar();
    }
    bool number_float(number_float_t, const string_t&) override { return scalar(); }
    bool string(string_t& text) override {
        if (depth_ == entry_depth() && object_)
            if (auto* member = object_->text_member(key_)) {
                *member = std::move(text);
                return true;
            }
        return scalar();
    }
    bool binary(binary_t&) override { return scalar(); }

    bool start_object(std::size_t) override {
        if (depth_ == 0) {
            ++depth_;
            return true;
        }
        opened();
        if (depth_ == 1 && (member_ == Member::position || member_ == Member::in_flight)) object_.emplace();
        if (depth_ == 2 && in_outbox_) object_.emplace();
        ++depth_;
        return true;
    }
    bool end_object() override {
        --depth_;
        if (depth_ == 1 && object_) {
            if (member_ == Member::position) state.position = object_->position();
            if (member_ == Member::in_flight) state.in_flight = object_->waiting();
            object_.reset();
        } else if (depth_ == 2 && in_outbox_ && object_) {
            if (auto waiting = object_->waiting()) state.outbox.push_back(std::move(*waiting));
            object_.reset();
        }
        return true;
    }
    bool start_array(std::size_t) override {
        if (depth_ == 0) return false; // an array, not a state
        opened();
        if (depth_ == 1 && member_ == Member::outbox) in_outbox_ = true;
        ++depth_;
        return true;
    }
    bool end_array() override {
        if (--depth_ == 1) in_outbox_ = false;
        return true;
    }

    bool key(string_t& name) override {
        if (depth_ == 1) {
            member_ = name == "position"    ? Member::position
                      : name == "outbox"    ? Member::outbox
                      : name == "in_flight" ? Member::in_flight
                                            : Member::other;
            // A later member of the same name replaces an earlier one.
            if (member_ == Member::position) state.position.reset();
            if (member_ == Member::outbox) state.outbox.clear();
            if (member_ == Member::in_flight) state.in_flight.reset();
        }
        if (depth_ == entry_depth()) key_ = std::move(name);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    enum class Member { other, position, outbox, in_flight };

    // The depth of the members of position, in_flight and each entry of the outbox.
    std::size_t entry_depth() const { return in_outbox_ ? 3 : 2; }

    bool scalar() {
        if (depth_ == 0) return false; // a lone value is not a state
        if (depth_ == entry_depth() && object_) value_of_another_type();
        return true;
    }
    // An array or object where a member's value belongs.
    void opened() {
        if (depth_ == entry_depth() && object_) value_of_another_type();
    }
    void value_of_another_type() {
        if (auto* text = object_->text_member(key_)) text->reset();
        if (auto* count = object_->count_member(key_)) count->reset();
    }

    std::size_t depth_ = 0;
    Member member_ = Member::other;
    bool in_outbox_ = false; // inside the array of the outbox member
    std::string key_;
    std::optional<FlatObject> object_; // the position, in_flight or outbox entry being read
};

json write_waiting(const OwnedEvent& waiting) {
    return {{"token", waiting.token_hash},
            {"timestamp", waiting.event.timestamp},
            {"reagent", waiting.event.reagent},
            {"quantity", waiting.event.quantity}};
}

} // namespace

LegacyState parse_legacy_state(std::string_view text) {
    // From the last line backwards, to the first that reads as an object.
    while (!text.empty()) {
        std::string_view rest = text;
        if (rest.back() == '\n') rest.remove_suffix(1);
        const std::size_t line_break = rest.rfind('\n');
        const std::size_t begin = line_break == std::string_view::npos ? 0 : line_break + 1;
        const std::string_view line = rest.substr(begin);
        // The deepest a state of ours nests is three: anything deeper is not one, and is not parsed at all.
        if (nests_within(line, LEGACY_MAX_DEPTH)) {
            LegacyStateReader reader;
            if (json::sax_parse(line.begin(), line.end(), &reader)) return std::move(reader.state);
        }
        text = text.substr(0, begin);
    }
    return {};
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
