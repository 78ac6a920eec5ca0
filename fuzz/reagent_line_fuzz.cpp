// The collected-reagent matcher against a slow backtracking reference of its pattern: the same lines match, with
// the same captures, and the same matches become gatherings, invalid lines or nothing.

#include "fuzz_check.h"
#include "journal/reagent_line.h"
#include "reference/reagent_pattern.h"
#include "reference/utf8_reference.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace alembra;

namespace {

using reference::PatternMatch;
using reference::Span;

// The spans count code points, not bytes, so a capture has to be cut from the decoded text and
// encoded again before it can be compared with the UTF-8 the matcher returns.
std::string encoded(const std::u32string& text, Span span) {
    return reference::encode(text.data() + span.begin, text.data() + span.end);
}

// The number written by the digits of text[begin, begin + count).
int number_at(const std::u32string& text, std::size_t begin, std::size_t count) {
    int number = 0;
    // Every code point here must be one that \d matches: python_digit_value gives -1 for anything
    // else, which would quietly spoil the sum. Four digits at most are read, so an int is enough.
    for (std::size_t i = begin; i < begin + count; ++i)
        number = number * 10 + reference::python_digit_value(text[i]);
    return number;
}

struct Expected {
    int month, day, year, hour, minute;
    std::string quantity, name;
};

Expected expected_captures(const std::u32string& text, const PatternMatch& m) {
    // Capture 1 is "MM/DD/YYYY HH:MM", one code point per digit.
    const std::size_t at = m.groups[1].begin;
    // The offsets step over the separators: in "03/07/2024 18:05" the digits start at 0, 3, 6, 11
    // and 14, giving 3, 7, 2024, 18 and 5.
    return {number_at(text, at, 2),      number_at(text, at + 3, 2),  number_at(text, at + 6, 4),
            number_at(text, at + 11, 2), number_at(text, at + 14, 2), encoded(text, m.groups[2]),
            encoded(text, m.groups[3])};
}

// The quantity's digits as a number, or nothing when it exceeds 64 bits (compared as text, not computed).
std::optional<std::uint64_t> expected_quantity(const std::u32string& text, Span digits) {
    std::string plain;
    // Leading zeros are dropped so that the length tells the size: "007" becomes "7", and "000"
    // becomes an empty text, which ends as the value 0.
    for (std::size_t i = digits.begin; i < digits.end; ++i)
        if (!plain.empty() || reference::python_digit_value(text[i]) != 0)
            plain += static_cast<char>('0' + reference::python_digit_value(text[i]));
    constexpr std::string_view LARGEST = "18446744073709551615";
    // Without leading zeros a longer text is a larger number, and texts of equal length sort as
    // their numbers do. 18446744073709551616 has the same 20 digits and differs only in the last,
    // so it is refused; what passes cannot wrap in the loop below.
    if (plain.size() > LARGEST.size() || (plain.size() == LARGEST.size() && plain > LARGEST)) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : plain)
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    return value;
}

std::optional<std::string> expected_timestamp(const Expected& e) {
    using namespace std::chrono;
    const year_month_day date{year{e.year}, month{static_cast<unsigned>(e.month)}, day{static_cast<unsigned>(e.day)}};
    // The calendar check refuses month 13 or 30 February, but chrono has a year 0, so that year
    // needs its own test.
    if (e.year < 1 || !date.ok() || e.hour > 23 || e.minute > 59) return std::nullopt;
    char iso[32];
    std::snprintf(iso, sizeof iso, "%04d-%02d-%02dT%02d:%02d:00", e.year, e.month, e.day, e.hour, e.minute);
    return std::string(iso);
}

std::string expected_reagent(const std::u32string& text, Span name) {
    // Both loops stop where the ends meet, so a name of nothing but spaces gives an empty text.
    while (name.begin < name.end && reference::python_space(text[name.begin]))
        ++name.begin;
    while (name.end > name.begin && reference::python_space(text[name.end - 1]))
        --name.end;
    return encoded(text, name);
}

void check_line(std::string_view line) {
    const auto decoded = reference::decode(line).code_points;
    const std::u32string text(decoded.begin(), decoded.end());
    const auto reference_match = reference::search(text);
    const auto match = search_reagent_line(line);
    const LineRecognition recognised = recognise_line(line);

    // Both entry points are held to the reference here: the search must find nothing and the
    // recognition must say no_match.
    if (!reference_match) {
        if (match) fuzz::fail("the matcher finds a match the pattern does not", "no match", fuzz::quoted(line));
        fuzz::check(recognised.kind == LineRecognition::no_match, "a line without a match is recognised");
        return;
    }
    // A failure aborts, so the lines below can read the match without testing it again.
    if (!match) fuzz::fail("the matcher misses the pattern's match", fuzz::quoted(line), "no match");

    const Expected e = expected_captures(text, *reference_match);
    const std::string expected_date = std::to_string(e.month) + "/" + std::to_string(e.day) + "/" +
                                      std::to_string(e.year) + " " + std::to_string(e.hour) + ":" +
                                      std::to_string(e.minute);
    const std::string actual_date = std::to_string(match->month) + "/" + std::to_string(match->day) + "/" +
                                    std::to_string(match->year) + " " + std::to_string(match->hour) + ":" +
                                    std::to_string(match->minute);
    fuzz::check_equal(expected_date, actual_date, "date and time of the match");
    // The captures are compared as written, so a quantity of "007" must stay "007" here; its
    // value, 7, is compared at the end.
    fuzz::check_equal(e.quantity, match->quantity, "quantity capture");
    fuzz::check_equal(e.name, match->name, "name capture");

    const auto timestamp = expected_timestamp(e);
    const auto quantity = expected_quantity(text, reference_match->groups[2]);
    // The line matched the pattern, so it must be reported as invalid, not as no_match: 24:00 is
    // such a case.
    if (!timestamp || !quantity) {
        fuzz::check(recognised.kind == LineRecognition::invalid, "a match that is no calendar value or whose "
                                                                 "quantity overflows is not reported invalid");
        return;
    }
    fuzz::check(recognised.kind == LineRecognition::gathering, "a valid match is not a gathering");
    fuzz::check_equal(*timestamp, recognised.event.timestamp, "timestamp");
    fuzz::check_equal(expected_reagent(text, reference_match->groups[3]), recognised.event.reagent, "reagent");
    fuzz::check_equal(std::to_string(*quantity), std::to_string(recognised.event.quantity), "quantity");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The matcher is handed lines: well-formed UTF-8 without a line feed.
    const std::string text = reference::lossy({reinterpret_cast<const char*>(data), size});
    std::string_view rest = text;
    for (;;) {
        const std::size_t end = rest.find('\n');
        // With no line feed left, end is npos and substr takes the whole rest. Text ending in a
        // line feed gives a last empty line, and empty input is checked as one empty line.
        check_line(rest.substr(0, end));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return 0;
}
