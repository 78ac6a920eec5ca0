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

// White_Space in PropList.txt: what Unicode counts as space, line breaks included.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point at the start of text and its length in bytes; an ill-formed byte is taken alone, as U+FFFD.
std::pair<char32_t, std::size_t> next_code_point(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || length > text.size()) return {0xFFFD, 1};
    if (length == 1) return {lead, 1};
    char32_t c = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) != 0x80) return {0xFFFD, 1};
        c = (c << 6) | (byte & 0x3F);
    }
    return {c, length};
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
    while (!text.empty()) {
        const auto [c, length] = next_code_point(text);
        const std::string_view bytes = text.substr(0, length);
        text.remove_prefix(length);
        if (is_default_ignorable(c)) continue;
        if (is_white_space(c)) {
            space_pending = !tidy.empty();
            continue;
        }
        if (space_pending) tidy += ' ';
        space_pending = false;
        tidy += bytes;
    }
    return tidy;
}

} // namespace alembra
