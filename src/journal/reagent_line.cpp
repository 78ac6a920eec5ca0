#include "journal/reagent_line.h"

#include "journal/utf8.h"

#include <cstring>
#include <limits>

namespace {

constexpr std::string_view MESSAGE = "Sistema: Hai raccolto : ";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool digits_at(std::string_view s, std::size_t pos, std::size_t count) {
    if (pos + count > s.size()) return false;
    for (std::size_t i = pos; i < pos + count; ++i)
        if (!is_digit(s[i])) return false;
    return true;
}

// Length of the whitespace run at s[pos...], in bytes.
std::size_t whitespace_run(std::string_view s, std::size_t pos) {
    std::size_t i = pos;
    while (i < s.size()) {
        const unsigned char byte = static_cast<unsigned char>(s[i]);
        if (byte < 0x80) {
            if (!is_unicode_space(byte)) break;
            ++i;
            continue;
        }
        char32_t c;
        const std::size_t n = decode_code_point(s.substr(i), c);
        if (n == 0 || !is_unicode_space(c)) break;
        i += n;
    }
    return i - pos;
}

// The match starting at the "[" at s[start], if there is one.
std::optional<ReagentMatch> match_at(std::string_view s, std::size_t start) {
    // "[" MM "/" DD "/" YYYY " " HH ":" MM "]"
    constexpr std::size_t stamp_length = 18;
    std::size_t i = start;
    if (i + stamp_length > s.size()) return std::nullopt;
    const char* p = s.data() + i;
    if (!(digits_at(s, i + 1, 2) && p[3] == '/' && digits_at(s, i + 4, 2) && p[6] == '/' && digits_at(s, i + 7, 4) &&
          p[11] == ' ' && digits_at(s, i + 12, 2) && p[14] == ':' && digits_at(s, i + 15, 2) && p[17] == ']'))
        return std::nullopt;
    const std::string_view when = s.substr(i + 1, 16);
    i += stamp_length;

    const std::size_t spaces = whitespace_run(s, i);
    if (spaces == 0) return std::nullopt;
    i += spaces;
    if (s.substr(i, MESSAGE.size()) != MESSAGE) return std::nullopt;
    i += MESSAGE.size();

    const std::size_t digits_start = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    if (i == digits_start) return std::nullopt;
    const std::string_view quantity = s.substr(digits_start, i - digits_start);

    if (i >= s.size() || s[i] != ' ') return std::nullopt;
    ++i;
    if (i >= s.size()) return std::nullopt; // the name needs at least one character
    return ReagentMatch{when, quantity, s.substr(i)};
}

int two_digits(std::string_view s, std::size_t pos) { return (s[pos] - '0') * 10 + (s[pos + 1] - '0'); }

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : days[month - 1];
}

// "MM/DD/YYYY HH:MM" as "YYYY-MM-DDTHH:MM:00", or nothing when it is not a calendar value.
std::optional<std::string> iso_timestamp(std::string_view when) {
    const int month = two_digits(when, 0), day = two_digits(when, 3);
    const int year = two_digits(when, 6) * 100 + two_digits(when, 8);
    const int hour = two_digits(when, 11), minute = two_digits(when, 14);
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59)
        return std::nullopt;
    std::string iso;
    iso.reserve(19);
    iso.append(when.substr(6, 4)).append("-").append(when.substr(0, 2)).append("-").append(when.substr(3, 2));
    iso.append("T").append(when.substr(11, 5)).append(":00");
    return iso;
}

std::optional<std::uint64_t> parse_quantity(std::string_view digits) {
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (char c : digits) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

} // namespace

std::optional<ReagentMatch> search_reagent_line(std::string_view line) {
    std::size_t pos = 0;
    while (pos < line.size()) {
        const void* found = std::memchr(line.data() + pos, '[', line.size() - pos);
        if (!found) return std::nullopt;
        const auto at = static_cast<std::size_t>(static_cast<const char*>(found) - line.data());
        if (auto match = match_at(line, at)) return match;
        pos = at + 1;
    }
    return std::nullopt;
}

LineRecognition recognise_line(std::string_view line) {
    const auto match = search_reagent_line(line);
    if (!match) return {};
    const auto timestamp = iso_timestamp(match->when);
    const auto quantity = parse_quantity(match->quantity);
    if (!timestamp || !quantity) return {LineRecognition::invalid, {}};
    return {LineRecognition::gathering, ReagentEvent{*timestamp, std::string(trim_unicode_space(match->name)), *quantity}};
}
