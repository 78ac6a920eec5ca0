#include "collect/service_text.h"

#include <algorithm>
#include <array>
#include <utility>

namespace alembra {

namespace {

using Range = std::pair<char32_t, char32_t>;

// Default_Ignorable_Code_Point in DerivedCoreProperties.txt (Unicode 15.0), in order.
constexpr std::array<Range, 17> DEFAULT_IGNORABLE = {{
    {0x00AD, 0x00AD},
    {0x034F, 0x034F},
    {0x061C, 0x061C},
    {0x115F, 0x1160},
    {0x17B4, 0x17B5},
    {0x180B, 0x180F},
    {0x200B, 0x200F},
    {0x202A, 0x202E},
    {0x2060, 0x206F},
    {0x3164, 0x3164},
    {0xFE00, 0xFE0F},
    {0xFEFF, 0xFEFF},
    {0xFFA0, 0xFFA0},
    {0xFFF0, 0xFFF8},
    {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A},
    {0xE0000, 0xE0FFF},
}};

// The code point at the start of text and its length in bytes; an ill-formed byte (also one that begins an
// overlong form, a surrogate or a number beyond U+10FFFF) is taken alone, as U+FFFD.
std::pair<char32_t, std::size_t> next_code_point(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    const std::size_t length = lead < 0x80    ? 1
                               : lead >= 0xF8 ? 0
                               : lead >= 0xF0 ? 4
                               : lead >= 0xE0 ? 3
                               : lead >= 0xC0 ? 2
                                              : 0;
    if (length == 0 || length > text.size()) return {0xFFFD, 1};
    if (length == 1) return {lead, 1};
    char32_t c = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) != 0x80) return {0xFFFD, 1};
        c = (c << 6) | (byte & 0x3F);
    }
    constexpr char32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < SMALLEST[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return {0xFFFD, 1};
    return {c, length};
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

bool is_default_ignorable(char32_t c) {
    const auto after = std::upper_bound(DEFAULT_IGNORABLE.begin(), DEFAULT_IGNORABLE.end(), c,
                                        [](char32_t value, const Range& range) { return value < range.first; });
    return after != DEFAULT_IGNORABLE.begin() && c <= std::prev(after)->second;
}

std::string tidy_service_text(std::string_view text) {
    std::string tidy;
    tidy.reserve(text.size());
    bool space_pending = false;
    int marks = -1; // on the character last shown; -1: none to carry one (the start, or after a space)
    while (!text.empty()) {
        const auto [c, length] = next_code_point(text);
        text.remove_prefix(length);
        switch (text_class(c)) {
        case TextClass::dropped:
            continue;
        case TextClass::space:
            space_pending = !tidy.empty();
            marks = -1;
            continue;
        case TextClass::mark:
            if (marks < 0 || marks == MAX_MARKS_PER_CHARACTER) continue;
            ++marks;
            append_utf8(tidy, c);
            continue;
        case TextClass::shown:
            break;
        }
        if (space_pending) tidy += ' ';
        space_pending = false;
        marks = 0;
        append_utf8(tidy, c);
    }
    return tidy;
}

} // namespace alembra
