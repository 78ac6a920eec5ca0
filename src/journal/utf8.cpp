/*
 * Validates, repairs, decodes and trims UTF-8 text. One scanner decides what is well-formed, and
 * the sign of its result steers its callers: a positive length is stepped over or decoded, a
 * negative one makes validation and decoding fail, while the lossy copy puts a replacement
 * character there and goes on. Trimming and cutting return views into the caller's text, so that
 * text must outlive them.
 */
#include "journal/utf8.h"

#include <cstdint>
#include <cstring>

namespace alembra {

namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Bytes of a well-formed sequence starting at text[0], or the length of its maximal ill-formed subpart
// (at least 1) with a negative sign.
std::ptrdiff_t scan_sequence(const unsigned char* p, std::size_t available, char32_t& code_point) {
    // Read unchecked: callers make sure at least one byte is available.
    const unsigned char lead = p[0];
    if (lead < 0x80) {
        code_point = lead;
        return 1;
    }
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code_point = lead & 0x0F;
        // E0 A0 80 is U+0800, the first code point that needs three bytes; a lower second byte
        // would be an overlong form. F0 has the same limit at U+10000.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code_point = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F; // nothing above U+10FFFF
    } else {
        return -1;
    }
    for (std::size_t i = 1; i < length; ++i) {
        // Text that ends inside a sequence: a final E2 82 gives -2, so both bytes share one
        // replacement.
        if (i >= available) return -static_cast<std::ptrdiff_t>(i);
        const unsigned char byte = p[i];
        const bool fits = i == 1 ? (byte >= low && byte <= high) : is_continuation(byte);
        // The byte that does not fit is left out of the count, because it may start a sequence of
        // its own: E2 41 gives -1 and the 41 is scanned next.
        if (!fits) return -static_cast<std::ptrdiff_t>(i);
        // Six bits per byte: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        code_point = (code_point << 6) | (byte & 0x3F);
    }
    return static_cast<std::ptrdiff_t>(length);
}

bool all_ascii(const unsigned char* p, std::size_t n, std::size_t& checked) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        // Tests the top bit of eight bytes at once, whatever the byte order; the memcpy makes
        // unaligned text fine.
        if (word & 0x8080808080808080ULL) break;
    }
    // Everything before this offset is ASCII, so a caller can start scanning here without landing
    // inside a sequence.
    checked = i;
    for (; i < n; ++i)
        if (p[i] & 0x80) return false;
    return true;
}

} // namespace

bool is_ascii(std::string_view text) {
    std::size_t ignored;
    return all_ascii(reinterpret_cast<const unsigned char*>(text.data()), text.size(), ignored);
}

bool is_valid_utf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0;
    if (all_ascii(p, text.size(), i)) return true;
    char32_t ignored;
    while (i < text.size()) {
        const std::ptrdiff_t step = scan_sequence(p + i, text.size() - i, ignored);
        if (step < 0) return false;
        i += static_cast<std::size_t>(step);
    }
    return true;
}

void append_utf8_lossy(std::string& out, std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0, run_start = 0;
    char32_t ignored;
    while (i < text.size()) {
        const std::ptrdiff_t step = scan_sequence(p + i, text.size() - i, ignored);
        if (step > 0) {
            i += static_cast<std::size_t>(step);
            continue;
        }
        // Well-formed bytes are copied as one run, up to the break.
        out.append(text.substr(run_start, i - run_start));
        out.append(REPLACEMENT);
        i += static_cast<std::size_t>(-step);
        run_start = i;
    }
    out.append(text.substr(run_start));
}

std::size_t decode_code_point(std::string_view text, char32_t& code_point) {
    if (text.empty()) return 0;
    const std::ptrdiff_t step =
        scan_sequence(reinterpret_cast<const unsigned char*>(text.data()), text.size(), code_point);
    return step > 0 ? static_cast<std::size_t>(step) : 0;
}

bool is_unicode_space(char32_t c) {
    if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F);
    if (c < 0x85) return false;
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode_space(std::string_view text) {
    char32_t c;
    while (!text.empty()) {
        const std::size_t n = decode_code_point(text, c);
        if (n == 0 || !is_unicode_space(c)) break;
        text.remove_prefix(n);
    }
    while (!text.empty()) {
        std::size_t start = text.size() - 1;
        // Backs up over continuation bytes to the lead byte, since the last character can be
        // decoded only from its start.
        while (start > 0 && is_continuation(static_cast<unsigned char>(text[start])))
            --start;
        const std::size_t n = decode_code_point(text.substr(start), c);
        if (n == 0 || !is_unicode_space(c)) break;
        text.remove_suffix(text.size() - start);
    }
    return text;
}

std::string_view first_code_points(std::string_view text, std::size_t max_code_points) {
    std::size_t i = 0;
    for (std::size_t count = 0; i < text.size() && count < max_code_points; ++count) {
        // The first byte is taken whatever it is, so each round advances; the cut then never
        // separates a lead byte from its continuation bytes.
        ++i;
        while (i < text.size() && is_continuation(static_cast<unsigned char>(text[i])))
            ++i;
    }
    return text.substr(0, i);
}

} // namespace alembra
