// The collect service's answer and the submission's body.
// Answers are written from the input with a known meaning (members in any order, repeated, escaped in any way,
// with every kind of "stored" value) and must be read as the truthiness table says; raw input must never throw and
// fails exactly when it is not a JSON object. A body holds one event, its members in the order the service reads.

#include "collect/collect_json.h"
#include "collect/service_text.h"
#include "collect/short_text.h"
#include "fuzz_check.h"
#include "reference/utf8_reference.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

using namespace alembra;

namespace {

// A JSON value written from the input, with what the agent must make of it.
struct Value {
    std::string text;
    // The truth value the service gives the text: false for null, false, zero, an empty string and
    // an empty array or object, true for the rest.
    bool truthy = false;
    std::optional<std::string> shown_as_zone; // nothing: a float, shown as the JSON writer prints it
};

std::string whitespace(FuzzedDataProvider& in) {
    // The empty string stands twice, so two draws in seven add no space at all.
    static constexpr std::string_view CHOICES[] = {"", "", " ", "\t", "\n", "\r\n", "  "};
    return std::string(CHOICES[in.ConsumeIntegralInRange<std::size_t>(0, std::size(CHOICES) - 1)]);
}

std::string u_escape(FuzzedDataProvider& in, unsigned unit) {
    // Six characters and the closing NUL fit in the eight bytes as long as the unit is at most
    // 0xFFFF; written_char splits larger characters before it calls this.
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, in.ConsumeBool() ? "\\u%04x" : "\\u%04X", unit);
    return escaped;
}

// One character of a JSON string, in a form chosen by the input.
std::string written_char(FuzzedDataProvider& in, char32_t c) {
    // Drawn for every character, even one that has to be escaped anyway; for those the value makes
    // no difference.
    const bool escape = in.ConsumeBool();
    if (c < 0x20 || c == '"' || c == '\\' || (escape && c < 0x80)) {
        switch (c) {
        case '"':
            return in.ConsumeBool() ? "\\\"" : u_escape(in, c);
        case '\\':
            return in.ConsumeBool() ? "\\\\" : u_escape(in, c);
        case '/':
            return "\\/";
        case '\b':
            return "\\b";
        case '\f':
            return "\\f";
        case '\n':
            return "\\n";
        case '\r':
            return "\\r";
        case '\t':
            return "\\t";
        default:
            return u_escape(in, c);
        }
    }
    if (!escape) return reference::encode(&c, &c + 1);
    if (c < 0x10000) return u_escape(in, c);
    const char32_t v = c - 0x10000;
    return u_escape(in, 0xD800 + (v >> 10)) + u_escape(in, 0xDC00 + (v & 0x3FF));
}

struct StringValue {
    std::string text;    // as written in the JSON text, quotes included
    std::string decoded; // UTF-8
};

StringValue written_string(FuzzedDataProvider& in, std::u32string_view content) {
    // The decoded text is made straight from the characters and not from the escaped form, so the
    // expected value does not depend on how each character was written.
    StringValue s{"\"", reference::encode(content.data(), content.data() + content.size())};
    for (char32_t c : content)
        s.text += written_char(in, c);
    s.text += '"';
    return s;
}

// Up to six characters. The ranges leave out the surrogates 0xD800 to 0xDFFF, which have no UTF-8
// form, so the decoded text is well-formed. Two of the five draws fall to printable ASCII.
std::u32string random_content(FuzzedDataProvider& in) {
    std::u32string content;
    const auto length = in.ConsumeIntegralInRange<std::size_t>(0, 6);
    for (std::size_t i = 0; i < length; ++i) {
        switch (in.ConsumeIntegralInRange(0, 4)) {
        case 0:
            content += in.ConsumeIntegralInRange<char32_t>(0, 0x1F);
            break;
        case 1:
            content += in.ConsumeIntegralInRange<char32_t>(0x80, 0xD7FF);
            break;
        case 2:
            content += in.ConsumeIntegralInRange<char32_t>(0xE000, 0x10FFFF);
            break;
        default:
            content += in.ConsumeIntegralInRange<char32_t>(0x20, 0x7E);
            break;
        }
    }
    return content;
}

// Names that are, or almost are, the two the agent reads.
StringValue member_name(FuzzedDataProvider& in) {
    using namespace std::literals;
    // The sv suffix keeps the length of each literal, so the name with a NUL at its end has five
    // characters and differs from "zone"; a plain pointer would stop at the NUL. The two exact
    // names are repeated to come up more often.
    static constexpr std::u32string_view NAMES[] = {U"stored"sv,  U"stored"sv, U"zone"sv, U"zone"sv,      U"Stored"sv,
                                                    U"stored "sv, U"zone\0"sv, U""sv,     U"storedzone"sv};
    // The upper bound is one past the last index on purpose: that extra value stands for a random
    // name.
    const auto pick = in.ConsumeIntegralInRange<std::size_t>(0, std::size(NAMES));
    if (pick == std::size(NAMES)) return written_string(in, random_content(in));
    return written_string(in, NAMES[pick]);
}

Value number_value(FuzzedDataProvider& in) {
    if (in.ConsumeBool()) {
        const auto n = in.ConsumeBool() ? std::int64_t{0} : in.ConsumeIntegral<std::int64_t>();
        // Zero may also be written "-0". It is still false, and the zone is expected to show it as
        // "0", because the shown text comes from the number and not from what was written.
        const std::string text = n == 0 && in.ConsumeBool() ? "-0" : std::to_string(n);
        return {text, n != 0, std::to_string(n)};
    }
    if (in.ConsumeBool()) { // above the signed range
        // From 2^63 up, so the value fits only an unsigned 64-bit integer. It can't be zero and is
        // therefore true.
        const auto n = in.ConsumeIntegralInRange<std::uint64_t>(std::uint64_t{1} << 63, UINT64_MAX);
        return {std::to_string(n), true, std::to_string(n)};
    }
    // A float: zero exactly when every digit is; exponents small enough that nothing underflows.
    Value v{in.ConsumeBool() ? "-" : "", false, std::nullopt};
    const std::string digits = "0123456789";
    // JSON allows no leading zeros, so the whole part is either a single 0 or starts with a digit
    // from 1 to 9, which already makes the number true.
    if (in.ConsumeBool()) {
        v.text += '0';
    } else {
        v.text += digits[in.ConsumeIntegralInRange(1, 9)];
        v.truthy = true;
        for (auto n = in.ConsumeIntegralInRange(0, 25); n > 0; --n)
            v.text += digits[in.ConsumeIntegralInRange(0, 9)];
    }
    v.text += '.';
    // At least one digit must follow the point. A single nonzero one makes the value true: 0.050
    // is true, 0.00e12 is false.
    for (auto n = in.ConsumeIntegralInRange(1, 5); n > 0; --n) {
        const char d = digits[in.ConsumeIntegralInRange(0, 9)];
        v.truthy = v.truthy || d != '0';
        v.text += d;
    }
    // The largest number stays below 1e276 and the smallest nonzero one is 0.00001e-250, or
    // 1e-255. Both lie within the range of a double, so the reader neither overflows nor rounds a
    // true value to zero.
    if (in.ConsumeBool())
        v.text += (in.ConsumeBool() ? "e" : "E") + std::to_string(in.ConsumeIntegralInRange(-250, 250));
    return v;
}

// Declared ahead because containers hold values and values can be containers.
Value any_value(FuzzedDataProvider& in, int depth);

Value container_value(FuzzedDataProvider& in, int depth, bool object) {
    // At depth 3 containers stay empty, which ends the recursion. Member values start at depth 1,
    // so two levels can have content.
    const auto count = depth < 3 ? in.ConsumeIntegralInRange(0, 3) : 0;
    // Truth depends on the number of elements alone: [false] is true and [] is false. As a zone, a
    // container is expected to show as empty text.
    Value v{object ? "{" : "[", count > 0, ""};
    for (int i = 0; i < count; ++i) {
        if (i > 0) v.text += ",";
        v.text += whitespace(in);
        if (object) v.text += member_name(in).text + whitespace(in) + ":" + whitespace(in);
        v.text += any_value(in, depth + 1).text + whitespace(in);
    }
    v.text += whitespace(in) + (object ? "}" : "]");
    return v;
}

Value any_value(FuzzedDataProvider& in, int depth) {
    switch (in.ConsumeIntegralInRange(0, 6)) {
    case 0:
        return {"true", true, ""};
    case 1:
        return {"false", false, ""};
    case 2:
        return {"null", false, ""};
    case 3:
        return number_value(in);
    case 4: {
        const StringValue s = written_string(in, random_content(in));
        return {s.text, !s.decoded.empty(), s.decoded};
    }
    case 5:
        return container_value(in, depth, false);
    default:
        return container_value(in, depth, true);
    }
}

const char* kind_name(SubmitOutcome::Kind kind) {
    switch (kind) {
    case SubmitOutcome::stored:
        return "stored";
    case SubmitOutcome::not_stored:
        return "not stored";
    case SubmitOutcome::failed:
        return "failed";
    case SubmitOutcome::rejected:
        return "rejected";
    }
    return "?";
}

// Beyond the kind, this checks that the parts of an outcome agree with each other, so it is useful
// even when the caller has no kind to expect.
void check_outcome(const SubmitOutcome& outcome, SubmitOutcome::Kind expected, std::string_view body) {
    if (outcome.kind != expected)
        fuzz::fail("outcome of the answer " + fuzz::quoted(body), kind_name(expected), kind_name(outcome.kind));
    fuzz::check(outcome.kind == SubmitOutcome::failed ? outcome.failure.kind != RequestFailure::none
                                                      : outcome.failure == RequestFailure{},
                "a failed outcome comes with its cause, the others without");
    fuzz::check(outcome.kind == SubmitOutcome::stored || outcome.zone.empty(), "a zone without a stored event");
}

// An object written from the input; the last of repeated members counts, as the JSON reader keeps it.
void check_written_answer(FuzzedDataProvider& in) {
    std::string body = whitespace(in) + "{";
    std::optional<Value> stored, zone;
    const auto members = in.ConsumeIntegralInRange(0, 6);
    for (int i = 0; i < members; ++i) {
        const StringValue name = member_name(in);
        const Value value = any_value(in, 1);
        body += (i > 0 ? "," : "") + whitespace(in) + name.text + whitespace(in) + ":" + whitespace(in) + value.text;
        if (name.decoded == "stored") stored = value;
        if (name.decoded == "zone") zone = value;
    }
    body += whitespace(in) + "}" + whitespace(in);

    // Half of the draws spoil the finished object in one of three ways, each of which must be
    // reported as failed; the others go on with it intact.
    switch (in.ConsumeIntegralInRange(0, 5)) {
    case 0: { // not an object at the top
        const std::string array = "[" + body + "]";
        return check_outcome(read_submission_answer(array), SubmitOutcome::failed, array);
    }
    case 1: { // cut short
        // Only whitespace follows the outermost closing brace, so the last '}' is that one, and
        // cutting there leaves the object open whatever it contains.
        const std::string cut = body.substr(0, body.rfind('}'));
        return check_outcome(read_submission_answer(cut), SubmitOutcome::failed, cut);
    }
    case 2: { // followed by more than whitespace
        const std::string more = body + "{}";
        return check_outcome(read_submission_answer(more), SubmitOutcome::failed, more);
    }
    default:
        break;
    }
    const SubmitOutcome outcome = read_submission_answer(body);
    // A missing "stored" counts the same as a false one.
    const bool is_stored = stored && stored->truthy;
    check_outcome(outcome, is_stored ? SubmitOutcome::stored : SubmitOutcome::not_stored, body);
    if (!is_stored) return;
    if (!zone) return fuzz::check_equal("", outcome.zone, "zone of an answer without one");
    if (zone->shown_as_zone) {
        // The service's text as the log shows it: white space folded, invisible characters dropped (their own
        // table test), then cut.
        const std::string shown = cut_text(tidy_service_text(*zone->shown_as_zone), MAX_ZONE_CHARACTERS);
        if (shown != outcome.zone)
            fuzz::fail("zone of " + fuzz::quoted(body), fuzz::quoted(shown), fuzz::quoted(outcome.zone));
        return;
    }
    // The exact digits of a float are left to the JSON writer, so no text is predicted and only an
    // empty zone is an error.
    fuzz::check(!outcome.zone.empty(), "a number given as the zone shows as nothing");
}

void check_raw_answer(std::string_view body) {
    // accept comes first because parse throws on malformed text; the && keeps such input away from
    // it.
    const bool is_object = nlohmann::json::accept(body) && nlohmann::json::parse(body).is_object();
    const SubmitOutcome outcome = read_submission_answer(body);
    fuzz::check((outcome.kind == SubmitOutcome::failed) == !is_object,
                "an answer fails exactly when it is not a JSON object");
    // Given its own kind, the outcome passes the first comparison, and what remains is the check
    // of its cause and zone.
    check_outcome(outcome, outcome.kind, body);
}

void check_submission_body(FuzzedDataProvider& in) {
    ReagentEvent event;
    // Raw bytes, often ill-formed UTF-8: the body must still be valid JSON, though the texts are
    // compared only when they were well-formed.
    event.timestamp = in.ConsumeRandomLengthString(32);
    event.reagent = in.ConsumeRandomLengthString(64);
    event.quantity = in.ConsumeIntegral<std::uint64_t>();
    const std::string body = submission_body(event);

    for (unsigned char c : body)
        if (c < 0x20) fuzz::fail("a raw control character or line break in the body", "none", fuzz::quoted(body));
    // The ordered type keeps members as they stand in the body. The plain json type sorts them by
    // name, which would hide a wrong order.
    nlohmann::ordered_json parsed;
    try {
        parsed = nlohmann::ordered_json::parse(body);
    } catch (const nlohmann::json::exception& e) {
        fuzz::fail("the body is not JSON", "JSON", fuzz::quoted(body) + ": " + e.what());
    }
    fuzz::check(parsed.is_array() && parsed.size() == 1 && parsed[0].is_object(), "one event in an array");
    const auto& item = parsed[0];
    std::string names;
    for (const auto& [name, value] : item.items())
        names += name + " ";
    fuzz::check_equal("timestamp reagent quantity ", names, "members of the event, in order");
    fuzz::check(item["timestamp"].is_string() && item["reagent"].is_string(), "texts are JSON strings");
    fuzz::check(item["quantity"].is_number_unsigned() && item["quantity"].get<std::uint64_t>() == event.quantity,
                "the quantity as a JSON integer");
    // Names come from the journal already decoded; anything else is replaced, never sent broken.
    if (reference::decode(event.timestamp).well_formed)
        fuzz::check_equal(event.timestamp, item["timestamp"].get<std::string>(), "timestamp");
    if (reference::decode(event.reagent).well_formed)
        fuzz::check_equal(event.reagent, item["reagent"].get<std::string>(), "reagent");
}

} // namespace

// The provider takes numbers from the end of the data, so a raw answer is the start of the input,
// unchanged. Once the data runs out, draws give their lowest value: an empty input writes "{}" and
// checks it wrapped as "[{}]".
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    switch (in.ConsumeIntegralInRange(0, 2)) {
    case 0:
        check_written_answer(in);
        break;
    case 1:
        check_submission_body(in);
        break;
    default:
        check_raw_answer(in.ConsumeRemainingBytesAsString());
        break;
    }
    return 0;
}
