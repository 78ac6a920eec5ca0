/*
 * Builds the JSON sent for a gathering and reads the two kinds of answer that come back: one below
 * status 400 goes through read_submission_answer, another error status through error_message_in.
 * The functions share no state, and text that does not parse ends in a result, not an exception.
 * Only the zone is tidied here; failure texts leave raw, and CollectClient masks the token in them
 * and tidies them.
 */
#include "collect/collect_json.h"

#include "collect/service_text.h"
#include "collect/short_text.h"

#include <nlohmann/json.hpp>

namespace alembra {

namespace {

using nlohmann::json;

// Truthiness goes by type, without reading words: 0, "" and [] do not count, while the texts
// "false" and "0" do, being non-empty.
bool counts_as_stored(const json& stored) {
    switch (stored.type()) {
    case json::value_t::boolean:
        return stored.get<bool>();
    case json::value_t::number_integer:
        return stored.get<std::int64_t>() != 0;
    case json::value_t::number_unsigned:
        return stored.get<std::uint64_t>() != 0;
    case json::value_t::number_float:
        return stored.get<double>() != 0.0;
    case json::value_t::string:
        return !stored.get_ref<const std::string&>().empty(); // json::empty() is false here
    case json::value_t::array:
    case json::value_t::object:
        return !stored.empty();
    default:
        return false; // null, binary, discarded
    }
}

// Text shown between the brackets of the success line. A number shows as its JSON text; null and other
// non-text values show as nothing.
std::string zone_text(const json& answer) {
    const auto zone = answer.find("zone");
    if (zone == answer.end()) return {};
    if (zone->is_string()) return cut_text(tidy_service_text(zone->get_ref<const std::string&>()), MAX_ZONE_CHARACTERS);
    // The number is written out anew, so 2.50 in the answer shows as 2.5.
    if (zone->is_number()) return cut_text(zone->dump(), MAX_ZONE_CHARACTERS);
    return {};
}

} // namespace

std::string submission_body(const ReagentEvent& event) {
    // The ordered type keeps members as inserted; plain json would sort them by name, quantity
    // first.
    nlohmann::ordered_json item;
    item["timestamp"] = event.timestamp;
    item["reagent"] = event.reagent;
    item["quantity"] = event.quantity;
    // Replace rather than throw on invalid UTF-8, so a submission never fails on its own body.
    return nlohmann::ordered_json::array({item}).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

RequestFailure::JsonType type_of(const json& value) {
    switch (value.type()) {
    case json::value_t::array:
        return RequestFailure::array;
    case json::value_t::string:
        return RequestFailure::string;
    case json::value_t::boolean:
        return RequestFailure::boolean;
    case json::value_t::null:
        return RequestFailure::null;
    default:
        // Integers and floats land here; the caller has already ruled out objects.
        return RequestFailure::number;
    }
}

} // namespace

SubmitOutcome read_submission_answer(std::string_view body) {
    json answer;
    try {
        answer = json::parse(body);
    } catch (const json::exception& e) {
        return {SubmitOutcome::failed, {}, {.kind = RequestFailure::not_json, .text = e.what()}};
    }
    if (!answer.is_object())
        return {SubmitOutcome::failed, {}, {.kind = RequestFailure::not_an_object, .json_type = type_of(answer)}};
    const auto stored = answer.find("stored");
    // A missing "stored" is an answer too, so it gives not_stored rather than failed.
    if (stored == answer.end() || !counts_as_stored(*stored)) return {SubmitOutcome::not_stored, {}, {}};
    return {SubmitOutcome::stored, zone_text(answer), {}};
}

std::string error_message_in(std::string_view body) {
    // With exceptions off, unparsable text, such as a gateway's HTML page, yields a discarded
    // value, which is no object.
    const json answer = json::parse(body, nullptr, false);
    if (!answer.is_object()) return {};
    for (const char* member : {"message", "error", "detail", "title"}) {
        const auto found = answer.find(member);
        if (found == answer.end()) continue;
        // An empty text does not end the search: {"message": "", "error": {"message": "x"}} gives
        // x.
        if (found->is_string() && !found->get_ref<const std::string&>().empty()) return found->get<std::string>();
        if (found->is_object()) {
            const auto inner = found->find("message");
            if (inner != found->end() && inner->is_string()) return inner->get<std::string>();
        }
    }
    return {};
}

} // namespace alembra
