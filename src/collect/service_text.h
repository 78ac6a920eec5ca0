#pragma once

#include <string>
#include <string_view>

namespace alembra {

// Whether Unicode gives the code point the property Default_Ignorable_Code_Point (DerivedCoreProperties.txt,
// Unicode 15): characters drawn as nothing at all, such as zero-width spaces and joiners, the bidirectional
// controls, variation selectors and the tag characters U+E0000-U+E0FFF.
bool is_default_ignorable(char32_t code_point);

// How a text from outside may show a code point inside a line of the log (service_text_classes.cpp, written from
// the Unicode character database by scripts/gen-service-text-classes).
enum class TextClass : unsigned char {
    dropped, // drawn as nothing, or as blank without being space: controls, format characters, private use,
             // unassigned code points, separators, default-ignorable ones, and blank-looking symbols and letters
             // (U+2800 BRAILLE PATTERN BLANK, the Hangul fillers U+115F, U+1160, U+3164, U+FFA0)
    space,   // White_Space: line breaks, tabs and every kind of space
    mark,    // a combining mark, drawn on the character before it
    shown,   // letters, digits, punctuation and symbols
};
TextClass text_class(char32_t code_point);

// At most this many combining marks on one character: enough for any script's accents and vowel signs, too few
// to pile up over the lines above and below.
inline constexpr int MAX_MARKS_PER_CHARACTER = 4;

// A text the service wrote (a zone, a description of what went wrong), UTF-8, as it may show inside a line of the
// log: only what shows (TextClass::shown, and up to MAX_MARKS_PER_CHARACTER marks on each), every run of white
// space one space, none at either end. Forty spaces, sixty blank braille patterns or a line break could otherwise
// push what follows to where a log line of its own would begin, and invisible characters could hide or split
// words. Each ill-formed byte becomes U+FFFD.
std::string tidy_service_text(std::string_view text);

} // namespace alembra
