#pragma once

#include <string>
#include <string_view>

namespace alembra {

// Whether Unicode gives the code point the property Default_Ignorable_Code_Point (DerivedCoreProperties.txt,
// Unicode 15): characters drawn as nothing at all, such as zero-width spaces and joiners, the bidirectional
// controls, variation selectors and the tag characters U+E0000-U+E0FFF.
bool is_default_ignorable(char32_t code_point);

// A text the service wrote (a zone, a description of what went wrong), UTF-8, as it may show inside a line of the
// log: without default-ignorable characters, every run of white space (line breaks and tabs too) one space, none at
// either end. Forty spaces or a line break could otherwise push what follows to where a log line of its own would
// begin, and invisible characters could hide or split words. Ill-formed bytes are kept as they are.
std::string tidy_service_text(std::string_view text);

} // namespace alembra
