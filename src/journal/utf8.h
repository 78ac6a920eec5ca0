#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace alembra {

// True when text holds only ASCII bytes (which are always well-formed UTF-8).
bool is_ascii(std::string_view text);

// True when every byte sequence in text is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// Appends text to out with every ill-formed sequence replaced by U+FFFD, one per maximal ill-formed subpart
// (the rule Python's decoder follows).
void append_utf8_lossy(std::string& out, std::string_view text);

// Length in bytes of the well-formed sequence at the start of text, storing its code point; 0 when ill-formed.
std::size_t decode_code_point(std::string_view text, char32_t& code_point);

// Whitespace as Python's str.isspace() and the \s of its regular expressions know it.
bool is_unicode_space(char32_t code_point);

// text (valid UTF-8) without leading and trailing whitespace.
std::string_view trim_unicode_space(std::string_view text);

// The first max_code_points characters of text (valid UTF-8).
std::string_view first_code_points(std::string_view text, std::size_t max_code_points);

} // namespace alembra
