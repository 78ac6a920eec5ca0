// The UTF-8 helpers against the decoder written from the Unicode Standard's table of well-formed sequences, and
// the whitespace and digit tables taken from Python.

#include "fuzz_check.h"
#include "journal/utf8.h"
#include "reference/reagent_pattern.h"
#include "reference/utf8_reference.h"

#include <cstdint>
#include <string>
#include <string_view>

using namespace alembra;

namespace {

// Tries the decoder from each byte offset, so continuation bytes and cut-off tails are also
// offered as the start of a sequence. A length of 0 stands for an ill-formed start. For the bytes
// C3 A9, offset 0 must give length 2 and U+00E9, and offset 1 must give 0.
void check_every_sequence(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        const std::string_view rest = bytes.substr(at);
        const reference::Decoded expected = reference::decode_first(rest);
        char32_t code_point = 0;
        const std::size_t length = decode_code_point(rest, code_point);
        if (!expected.well_formed) {
            if (length != 0) fuzz::fail("an ill-formed sequence decodes", "0", std::to_string(length));
            // Nothing is asked of code_point after a refusal: the comparisons below are for
            // well-formed sequences.
            continue;
        }
        if (length != expected.length)
            fuzz::fail("length of a well-formed sequence", std::to_string(expected.length), std::to_string(length));
        if (code_point != expected.code_point)
            fuzz::fail("code point", fuzz::hex(expected.code_point), fuzz::hex(code_point));
        if (is_unicode_space(code_point) != reference::python_space(code_point))
            fuzz::fail("whitespace class of U+" + fuzz::hex(code_point),
                       reference::python_space(code_point) ? "space" : "not space",
                       is_unicode_space(code_point) ? "space" : "not space");
    }
}

void check_trim(const std::u32string& text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && reference::python_space(text[begin]))
        ++begin;
    // Stopping at begin matters for a text of spaces alone: the first loop has already moved begin
    // to the end, and the expected result is the empty string.
    while (end > begin && reference::python_space(text[end - 1]))
        --end;
    // The text is encoded again from its code points, so the helper is given the reference's
    // encoding and not the raw input bytes.
    const std::string whole = reference::encode(text.data(), text.data() + text.size());
    fuzz::check_equal(reference::encode(text.data() + begin, text.data() + end), trim_unicode_space(whole),
                      "trimmed text");
}

void check_first_code_points(const std::u32string& text, std::size_t count) {
    const std::string whole = reference::encode(text.data(), text.data() + text.size());
    // A count beyond the text must give the whole text: 10 asked of 3 code points keeps 3.
    const std::size_t kept = count < text.size() ? count : text.size();
    fuzz::check_equal(reference::encode(text.data(), text.data() + kept), first_code_points(whole, count),
                      "the first code points");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const reference::DecodedText decoded = reference::decode(bytes);

    // Empty input leaves this true, so is_ascii has to accept the empty string.
    bool ascii = true;
    for (unsigned char c : bytes)
        ascii = ascii && c < 0x80;
    fuzz::check(is_ascii(bytes) == ascii, "is_ascii");
    fuzz::check(is_valid_utf8(bytes) == decoded.well_formed, "is_valid_utf8");
    check_every_sequence(bytes);

    // Appends, keeping what the output held before.
    std::string lossy = "held";
    append_utf8_lossy(lossy, bytes);
    fuzz::check_equal("held" + reference::encode(decoded.code_points), lossy, "ill-formed sequences replaced");

    const std::u32string text(decoded.code_points.begin(), decoded.code_points.end());
    check_trim(text);
    // The first byte picks a count around the text's length, the rest of the input is the text.
    if (!text.empty()) check_first_code_points(text.substr(1), static_cast<unsigned char>(bytes[0]) % 64);
    return 0;
}
