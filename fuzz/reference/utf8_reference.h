#pragma once

// A slow UTF-8 decoder written straight from the table of well-formed byte sequences in the Unicode Standard
// (chapter 3, table 3-7), for comparing the project's fast decoder against. An ill-formed sequence becomes one
// U+FFFD per maximal subpart: the longest run of bytes that begins some row of the table, or a single byte.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace reference {

inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

struct ByteRange {
    unsigned char low, high;
};

struct SequenceForm {
    std::size_t length;
    ByteRange bytes[4];
};

inline constexpr SequenceForm WELL_FORMED[] = {
    {1, {{0x00, 0x7F}}},
    {2, {{0xC2, 0xDF}, {0x80, 0xBF}}},
    {3, {{0xE0, 0xE0}, {0xA0, 0xBF}, {0x80, 0xBF}}},
    {3, {{0xE1, 0xEC}, {0x80, 0xBF}, {0x80, 0xBF}}},
    {3, {{0xED, 0xED}, {0x80, 0x9F}, {0x80, 0xBF}}},
    {3, {{0xEE, 0xEF}, {0x80, 0xBF}, {0x80, 0xBF}}},
    {4, {{0xF0, 0xF0}, {0x90, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}}},
    {4, {{0xF1, 0xF3}, {0x80, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}}},
    {4, {{0xF4, 0xF4}, {0x80, 0x8F}, {0x80, 0xBF}, {0x80, 0xBF}}},
};

// How many leading bytes of text fit the form.
inline std::size_t fitting_prefix(std::string_view text, const SequenceForm& form) {
    std::size_t n = 0;
    while (n < form.length && n < text.size()) {
        const auto byte = static_cast<unsigned char>(text[n]);
        if (byte < form.bytes[n].low || byte > form.bytes[n].high) break;
        ++n;
    }
    return n;
}

struct Decoded {
    std::size_t length; // bytes taken from the text, at least 1
    bool well_formed;
    char32_t code_point; // REPLACEMENT_CHARACTER when ill-formed
};

// The sequence at the start of text (not empty).
inline Decoded decode_first(std::string_view text) {
    std::size_t longest_prefix = 1;
    for (const SequenceForm& form : WELL_FORMED) {
        const std::size_t fit = fitting_prefix(text, form);
        if (fit == form.length) {
            // The lead byte keeps 7, 5, 4 or 3 payload bits; each continuation byte 6.
            static constexpr unsigned char LEAD_MASK[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
            char32_t cp = static_cast<unsigned char>(text[0]) & LEAD_MASK[form.length];
            for (std::size_t i = 1; i < form.length; ++i)
                cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
            return {form.length, true, cp};
        }
        if (fit > longest_prefix) longest_prefix = fit;
    }
    return {longest_prefix, false, REPLACEMENT_CHARACTER};
}

struct DecodedText {
    std::vector<char32_t> code_points;
    bool well_formed = true;
};

inline DecodedText decode(std::string_view text) {
    DecodedText result;
    while (!text.empty()) {
        const Decoded d = decode_first(text);
        result.code_points.push_back(d.code_point);
        result.well_formed = result.well_formed && d.well_formed;
        text.remove_prefix(d.length);
    }
    return result;
}

inline void append_encoded(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

inline std::string encode(const char32_t* first, const char32_t* last) {
    std::string out;
    for (; first != last; ++first)
        append_encoded(out, *first);
    return out;
}

inline std::string encode(const std::vector<char32_t>& code_points) {
    return encode(code_points.data(), code_points.data() + code_points.size());
}

// text with every ill-formed subpart replaced, always well-formed.
inline std::string lossy(std::string_view text) {
    return encode(decode(text).code_points);
}

} // namespace reference
