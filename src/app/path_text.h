#pragma once

#include <string>
#include <string_view>

namespace alembra {

// A path (UTF-8, as the system gave it) as a line of the log shows it: between « and », with what would not show
// as itself written out as an escape, so that a folder's name can neither hide where it is nor draw a line of
// its own. Escaped: blank and non-printing characters ("\u2800"), any space after a space, tabs and line breaks,
// combining marks beyond a few on one character, « and », and each ill-formed byte ("\xFF").
std::string quoted_path(std::string_view path);

} // namespace alembra
