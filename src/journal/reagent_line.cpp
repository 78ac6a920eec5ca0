#include "journal/reagent_line.h"

#include "journal/utf8.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>

namespace alembra {

namespace {

constexpr std::string_view MESSAGE = "Sistema: Hai raccolto : ";
constexpr std::string_view MESSAGE_TAIL = "raccolto : ";

// Value of a Unicode decimal digit (general category Nd), or -1. Every Nd block is ten consecutive code points,
// so the table lists each block's zero.
int unicode_digit_value(char32_t c) {
    static constexpr char32_t ZEROS[] = {
        0x30,    0x660,   0x6F0,   0x7C0,   0x966,   0x9E6,   0xA66,   0xAE6,   0xB66,   0xBE6,   0xC66,
        0xCE6,   0xD66,   0xDE6,   0xE50,   0xED0,   0xF20,   0x1040,  0x1090,  0x17E0,  0x1810,  0x1946,
        0x19D0,  0x1A80,  0x1A90,  0x1B50,  0x1BB0,  0x1C40,  0x1C50,  0xA620,  0xA8D0,  0xA900,  0xA9D0,
        0xA9F0,  0xAA50,  0xABF0,  0xFF10,  0x104A0, 0x10D30, 0x11066, 0x110F0, 0x11136, 0x111D0, 0x112F0,
        0x11450, 0x114D0, 0x11650, 0x116C0, 0x11730, 0x118E0, 0x11950, 0x11C50, 0x11D50, 0x11DA0, 0x16A60,
        0x16AC0, 0x16B50, 0x1D7CE, 0x1D7D8, 0x1D7E2, 0x1D7EC, 0x1D7F6, 0x1E140, 0x1E2F0, 0x1E950, 0x1FBF0};
    const char32_t* after = std::upper_bound(std::begin(ZEROS), std::end(ZEROS), c);
    if (after == std::begin(ZEROS)) return -1;
    const char32_t offset = c - *(after - 1);
    return offset < 10 ? static_cast<int>(offset) : -1;
}

// Byte length of the digit at s[pos], storing its value; 0 when there is none.
std::size_t digit_at(std::string_view s, std::size_t pos, int& value) {
    if (pos >= s.size()) return 0;
    const unsigned char byte = static_cast<unsigned char>(s[pos]);
    if (byte < 0x80) {
        value = byte - '0';
        return byte >= '0' && byte <= '9' ? 1 : 0;
    }
    char32_t c;
    const std::size_t n = decode_code_point(s.substr(pos), c);
    if (n == 0) return 0;
    value = unicode_digit_value(c);
    return value >= 0 ? n : 0;
}

// Reads exactly count digits at s[pos...] as a number, moving pos past them.
bool read_number(std::string_view s, std::size_t& pos, int count, int& number) {
    number = 0;
    for (int i = 0; i < count; ++i) {
        int digit;
        std::size_t n = 1;
        const char c = pos < s.size() ? s[pos] : '\0';
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else {
            if (static_cast<unsigned char>(c) < 0x80) return false; // fast exit for ASCII non-digits
            n = digit_at(s, pos, digit);
            if (n == 0) return false;
        }
        number = number * 10 + digit;
        pos += n;
    }
    return true;
}

bool literal_at(std::string_view s, std::size_t& pos, char c) {
    if (pos >= s.size() || s[pos] != c) return false;
    ++pos;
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
    ReagentMatch m;
    std::size_t i = start + 1;
    if (!(read_number(s, i, 2, m.month) && literal_at(s, i, '/') && read_number(s, i, 2, m.day) &&
          literal_at(s, i, '/') && read_number(s, i, 4, m.year) && literal_at(s, i, ' ') &&
          read_number(s, i, 2, m.hour) && literal_at(s, i, ':') && read_number(s, i, 2, m.minute) &&
          literal_at(s, i, ']')))
        return std::nullopt;

    const std::size_t spaces = whitespace_run(s, i);
    if (spaces == 0) return std::nullopt;
    i += spaces;
    if (s.substr(i, MESSAGE.size()) != MESSAGE) return std::nullopt;
    i += MESSAGE.size();

    const std::size_t digits_start = i;
    for (int ignored; std::size_t n = digit_at(s, i, ignored);)
        i += n;
    if (i == digits_start) return std::nullopt;
    m.quantity = s.substr(digits_start, i - digits_start);

    if (!literal_at(s, i, ' ') || i >= s.size()) return std::nullopt; // the name needs at least one character
    m.name = s.substr(i);
    return m;
}

bool is_leap_year(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month) {
    static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : DAYS[month - 1];
}

// The date and time as "YYYY-MM-DDTHH:MM:00", or nothing when they are not a calendar value.
std::optional<std::string> iso_timestamp(const ReagentMatch& m) {
    if (m.year < 1 || m.month < 1 || m.month > 12 || m.day < 1 || m.day > days_in_month(m.year, m.month) ||
        m.hour > 23 || m.minute > 59)
        return std::nullopt;
    // Formatted by hand: this runs for every gathering and snprintf would dominate the matcher's time.
    std::string iso = "0000-00-00T00:00:00";
    auto put = [&iso](std::size_t at, int value, int width) {
        for (int i = width - 1; i >= 0; --i, value /= 10)
            iso[at + static_cast<std::size_t>(i)] = char('0' + value % 10);
    };
    put(0, m.year, 4);
    put(5, m.month, 2);
    put(8, m.day, 2);
    put(11, m.hour, 2);
    put(14, m.minute, 2);
    return iso;
}

std::optional<std::uint64_t> parse_quantity(std::string_view digits) {
    constexpr auto MAX = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < digits.size();) {
        int digit = 0;
        i += digit_at(digits, i, digit);
        const auto d = static_cast<std::uint64_t>(digit);
        if (value > (MAX - d) / 10) return std::nullopt;
        value = value * 10 + d;
    }
    return value;
}

} // namespace

std::optional<ReagentMatch> search_reagent_line(std::string_view line) {
    // Every match holds the message text; most journal lines do not, and one search for it is cheaper than
    // trying each "[" they hold.
    if (line.find(MESSAGE_TAIL) == std::string_view::npos) return std::nullopt;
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
    const auto timestamp = iso_timestamp(*match);
    const auto quantity = parse_quantity(match->quantity);
    if (!timestamp || !quantity) return {LineRecognition::invalid, {}};
    return {LineRecognition::gathering,
            ReagentEvent{*timestamp, std::string(trim_unicode_space(match->name)), *quantity}};
}

} // namespace alembra
