/*
 * Checks line recognition and the building of journal file names. One table pairs input lines with
 * an expected kind and event, and a single loop runs recognise_line over it, so a new rule usually
 * needs just a new row. Two very long lines then test the search at scale, and the last test feeds
 * hand-filled dates to journal_filename. The tests share no changing state and can run in any
 * order.
 */
#include "journal/reagent_line.h"
#include "journal/today_filename.h"

#include <gtest/gtest.h>

using namespace alembra;

namespace {

struct Case {
    // Views a string literal, so nothing is copied. The length is found by looking for the
    // terminating zero, so a row with a zero byte inside would be cut short there.
    std::string_view line;
    LineRecognition::Kind kind;
    ReagentEvent event; // with gathering
};

constexpr auto NONE = LineRecognition::no_match;
constexpr auto GATHERING = LineRecognition::gathering;
constexpr auto INVALID = LineRecognition::invalid;

// Dates are read month first: 12/15/2026 10:04 becomes 2026-12-15T10:04:00, with the seconds
// filled in as 00. One plain space ends the quantity and at least one more character must follow,
// so "3 " is no match while "3  " gives an empty name after trimming. The largest accepted
// quantity is 18446744073709551615, which is 2^64 - 1; one more turns the row INVALID.
const Case CASES[] = {
    {"[12/15/2026 10:04]  Sistema: Hai raccolto : 3 Erba Lucente",
     GATHERING,
     {"2026-12-15T10:04:00", "Erba Lucente", 3}},
    {"[12/15/2026 10:04] Sistema: Hai raccolto : 1 Erba", GATHERING, {"2026-12-15T10:04:00", "Erba", 1}},
    {"[12/15/2026 10:04]\t \tSistema: Hai raccolto : 1 Erba", GATHERING, {"2026-12-15T10:04:00", "Erba", 1}},
    // text before the bracket, and several brackets: the leftmost match wins
    {"12:00:01 >> [12/15/2026 10:04]  Sistema: Hai raccolto : 2 Muschio",
     GATHERING,
     {"2026-12-15T10:04:00", "Muschio", 2}},
    {"[[12/15/2026 10:04] [01/02/2027 03:04]  Sistema: Hai raccolto : 2 X", GATHERING, {"2027-01-02T03:04:00", "X", 2}},
    {"[12/15/2026 10:04]  Sistema: Hai raccolto : 2 [01/02/2027 03:04]  Sistema: Hai raccolto : 9 Y",
     GATHERING,
     {"2026-12-15T10:04:00", "[01/02/2027 03:04]  Sistema: Hai raccolto : 9 Y", 2}},
    // the name takes the rest of the line, digits and all, and is trimmed
    {"[12/15/2026 10:04]  Sistema: Hai raccolto : 3 7 Foglie di Tè 2  ",
     GATHERING,
     {"2026-12-15T10:04:00", "7 Foglie di Tè 2", 3}},
    {"[12/15/2026 10:04]  Sistema: Hai raccolto : 3  Erba", GATHERING, {"2026-12-15T10:04:00", "Erba", 3}},
    {"[12/15/2026 10:04]  Sistema: Hai raccolto : 3  ", GATHERING, {"2026-12-15T10:04:00", "", 3}},
    {"[12/15/2026 10:04]  Sistema: Hai raccolto : 3 \u00a0Erba\u3000", GATHERING, {"2026-12-15T10:04:00", "Erba", 3}},
    {"[12/15/2026 10:04]  Sistema: Hai raccolto : 007 Erba", GATHERING, {"2026-12-15T10:04:00", "Erba", 7}},
    {"[12/15/2026 10:04]  Sistema: Hai raccolto : 18446744073709551615 Erba",
     GATHERING,
     {"2026-12-15T10:04:00", "Erba", 18446744073709551615u}},
    {"[02/29/2024 23:59]\u2003Sistema: Hai raccolto : 1 \xEF\xBF\xBD",
     GATHERING,
     {"2024-02-29T23:59:00", "\xEF\xBF\xBD", 1}},
    // no match
    {"[12/15/2026 10:04]  Sistema: Hai raccolto : 3\tErba", NONE, {}},
    {"[12/15/2026 10:04]  Sistema: Hai raccolto : 3 ", NONE, {}},
    {"[12/15/2026 10:04]  Sistema: Hai raccolto : Erba", NONE, {}},
    {"[12/15/2026 10:04]Sistema: Hai raccolto : 3 Erba", NONE, {}},
    {"[12/15/2026 10:04]  Sistema: Hai raccolto: 3 Erba", NONE, {}},
    {"[12/15/2026 10:04]  sistema: Hai raccolto : 3 Erba", NONE, {}},
    {"[2/15/2026 10:04]  Sistema: Hai raccolto : 3 Erba", NONE, {}},
    {"[12/15/26 10:04]  Sistema: Hai raccolto : 3 Erba", NONE, {}},
    {"[12/15/2026 10:04:33]  Sistema: Hai raccolto : 3 Erba", NONE, {}},
    {"(12/15/2026 10:04)  Sistema: Hai raccolto : 3 Erba", NONE, {}},
    {"[12/15/2026 10:04]  Sistema: Hai venduto : 3 Erba", NONE, {}},
    // \d is any Unicode decimal digit, as in Python
    {"[12/15/2026 10:04]  Sistema: Hai raccolto : \xd9\xa3\xd9\xa0 Erba",
     GATHERING,
     {"2026-12-15T10:04:00", "Erba", 30}},
    {"[\xef\xbc\x91\xef\xbc\x92/15/2026 10:04]  Sistema: Hai raccolto : 1 Erba",
     GATHERING,
     {"2026-12-15T10:04:00", "Erba", 1}},
    {"[12/15/2026 10:04]  Sistema: Hai raccolto : \xc2\xb2 Erba", NONE, {}},
    {"", NONE, {}},
    {"[", NONE, {}},
    // matches, but not a calendar value or a quantity that fits
    {"[13/15/2026 10:04]  Sistema: Hai raccolto : 3 Erba", INVALID, {}},
    {"[04/31/2026 10:04]  Sistema: Hai raccolto : 3 Erba", INVALID, {}},
    {"[02/29/2026 10:04]  Sistema: Hai raccolto : 3 Erba", INVALID, {}},
    {"[00/10/2026 10:04]  Sistema: Hai raccolto : 3 Erba", INVALID, {}},
    {"[12/15/2026 24:00]  Sistema: Hai raccolto : 3 Erba", INVALID, {}},
    {"[12/15/2026 10:60]  Sistema: Hai raccolto : 3 Erba", INVALID, {}},
    {"[12/15/0000 10:04]  Sistema: Hai raccolto : 3 Erba", INVALID, {}},
    {"[12/15/2026 10:04]  Sistema: Hai raccolto : 18446744073709551616 Erba", INVALID, {}},
};

TEST(ReagentLine, RecognisesTheGameLine) {
    for (const Case& c : CASES) {
        const LineRecognition got = recognise_line(c.line);
        // EXPECT rather than ASSERT lets the loop go on after a mismatch, and the streamed line
        // tells which row failed.
        EXPECT_EQ(got.kind, c.kind) << c.line;
        // The other rows hold an empty placeholder event, so what recognise_line leaves in the
        // event for them is not compared.
        if (c.kind == GATHERING) {
            EXPECT_EQ(got.event, c.event) << c.line;
        }
    }
}

TEST(ReagentLine, LongLinesAreSearchedInLinearTime) {
    // Each bracket could open a timestamp, but none is followed by a digit.
    std::string line(200000, '[');
    EXPECT_EQ(recognise_line(line).kind, NONE);
    // Long runs of spaces, digits and name characters stress each variable-length part of the
    // pattern. The expected INVALID, not NONE, shows that the whole shape was matched before the
    // quantity was turned down.
    line = std::string(100000, ' ') + "[12/15/2026 10:04]" + std::string(100000, ' ') +
           "Sistema: Hai raccolto : " + std::string(100000, '1') + " " + std::string(100000, 'x');
    EXPECT_EQ(recognise_line(line).kind, INVALID); // the quantity does not fit
}

TEST(TodayFilename, YearUnpaddedMonthAndDayPadded) {
    std::tm date{};
    // tm_year counts from 1900 and tm_mon from 0, so 126 and 0 must come out as 2026 and 01.
    date.tm_year = 2026 - 1900;
    date.tm_mon = 0;
    date.tm_mday = 5;
    EXPECT_EQ(journal_filename(date), "2026_01_05_journal.txt");
    // A negative tm_year, here -901, still gives the year 999, with no leading zero.
    date.tm_year = 999 - 1900;
    date.tm_mon = 11;
    date.tm_mday = 31;
    EXPECT_EQ(journal_filename(date), "999_12_31_journal.txt");
}

} // namespace
