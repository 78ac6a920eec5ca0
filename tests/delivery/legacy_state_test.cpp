/*
 * Checks parse_legacy_state by comparing whole LegacyState values, so a part that should have
 * stayed empty fails a test as surely as a wrong one. One state goes through
 * serialize_legacy_state and back; the other texts are put together by hand from waiting_json and
 * position_json, whose extra members make an entry odd or invalid. The last test repeats the
 * reading at a large size.
 */
#include "delivery/legacy_state.h"

#include <gtest/gtest.h>

using namespace alembra;

namespace {

const std::string HASH(64, 'a');
const OwnedEvent ERBA{HASH, {"2026-12-15T10:04:00", "Erba", 3}};
const OwnedEvent FUNGO{HASH, {"2026-12-15T10:05:00", "Fungo", 1}};
const LegacyPosition POSITION{HASH, "/giochi/log", "2026_12_15_journal.txt", 120, 2049, 77};

// The extra text lands after the quantity, so it must begin with a comma, and a name repeated in
// it is the later one: with ,"quantity":-1 the entry holds 3 or 1 first, then -1, which counts.
// Strings go in unescaped.
std::string waiting_json(const OwnedEvent& w, std::string_view extra = {}) {
    return R"({"token":")" + w.token_hash + R"(","timestamp":")" + w.event.timestamp + R"(","reagent":")" +
           w.event.reagent + R"(","quantity":)" + std::to_string(w.event.quantity) + std::string(extra) + "}";
}

// Spells out POSITION's values by hand: change both together.
std::string position_json(std::string_view extra = {}) {
    return R"({"token":")" + HASH +
           R"(","folder":"/giochi/log","file":"2026_12_15_journal.txt","offset":120,)"
           R"("volume":2049,"index":77)" +
           std::string(extra) + "}";
}

LegacyState with_outbox(std::vector<OwnedEvent> outbox) {
    LegacyState state;
    state.outbox = std::move(outbox);
    return state;
}

} // namespace

TEST(LegacyState, AWrittenStateReadsBack) {
    LegacyState state;
    state.position = POSITION;
    state.outbox = {ERBA, FUNGO};
    // FUNGO is both waiting and in flight, so each place must be kept on its own.
    state.in_flight = FUNGO;
    EXPECT_EQ(parse_legacy_state(serialize_legacy_state(state) + "\n"), state);
}

// The file is read as earlier versions meant it: entries that are not gatherings are left out, a later member of the
// same name replaces an earlier one, and the last line that is a state is the state.
TEST(LegacyState, ReadAsTheWholeObjectWouldBe) {
    const std::string erba = waiting_json(ERBA), fungo = waiting_json(FUNGO);
    struct Case {
        const char* name;
        std::string text;
        LegacyState expected;
    };
    LegacyState positioned;
    positioned.position = POSITION;
    LegacyState flying;
    flying.in_flight = ERBA;
    // Of the first case's ten entries only two survive. A bad later value doesn't fall back to the
    // earlier one: "offset":"120" after 120 loses the whole position. Nesting five deep loses the
    // whole line, even the gathering read before it.
    const Case cases[] = {
        {"entries that are none",
         R"({"outbox":[{}, 5, "x", null, [], [1], )" + erba + ", " + waiting_json(FUNGO, R"(,"quantity":-1)") + ", " +
             waiting_json(FUNGO, R"(,"token":null)") + ", " + fungo + "]}",
         with_outbox({ERBA, FUNGO})},
        {"a later outbox replaces the earlier", R"({"outbox":[)" + erba + R"(],"outbox":[)" + fungo + "]}",
         with_outbox({FUNGO})},
        {"an outbox that is no array", R"({"outbox":[)" + erba + R"(],"outbox":{"a":)" + fungo + "}}", {}},
        {"unknown members, nested or not", R"({"version":1,"other":{"outbox":[1]},"outbox":[)" + fungo + "]}",
         with_outbox({FUNGO})},
        {"a position with a nested member", R"({"position":)" + position_json(R"(,"extra":{"a":1})") + "}", positioned},
        {"a position replaced by a number", R"({"position":)" + position_json() + R"(,"position":5})", {}},
        {"a position with a member of another type", R"({"position":)" + position_json(R"(,"offset":"120")") + "}", {}},
        {"a position with an array for a member", R"({"position":)" + position_json(R"(,"offset":[])") + "}", {}},
        {"in flight", R"({"in_flight":)" + erba + "}", flying},
        {"the last line that is a state", R"({"outbox":[)" + erba + "]}\n[1,2]\n{\"outbox\":[\n\n",
         with_outbox({ERBA})},
        {"a line with more after its object", R"({"outbox":[)" + erba + "]}\n{\"outbox\":[]} {}\n",
         with_outbox({ERBA})},
        {"deeper than a state nests", R"({"outbox":[)" + erba + R"(],"x":[[[[1]]]]})", {}},
        {"a lone value", "5\n\"x\"\n", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_legacy_state(c.text), c.expected) << c.name;
}

// A wide outbox is read entry by entry: what is in it comes out, in order, whatever surrounds it.
TEST(LegacyState, AWideOutboxKeepsItsGatheringsInOrder) {
    std::string empties;
    for (int i = 0; i < 500'000; ++i)
        empties += "{},";
    // Each run of empties ends in a comma, so a last {} closes the array validly.
    const std::string text =
        R"({"outbox":[)" + waiting_json(ERBA) + "," + empties + waiting_json(FUNGO) + "," + empties + "{}]}\n";
    EXPECT_EQ(parse_legacy_state(text), with_outbox({ERBA, FUNGO}));
}
