#pragma once

#include <cstddef>
#include <string>

namespace alembra {

// How much of the service's own text reaches the log: a zone name, a description of what went wrong. The service
// decides their length, and a line of a million characters would hold the window up each time it is drawn.
inline constexpr std::size_t MAX_ZONE_CHARACTERS = 100;
inline constexpr std::size_t MAX_ERROR_CHARACTERS = 300;

// text (UTF-8) cut after its first max_characters characters, with "…" to show that it was; shorter text as it is.
// A cut never falls inside a character.
inline std::string cut_text(std::string text, std::size_t max_characters) {
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue; // inside a character
        if (characters++ == max_characters) {
            text.resize(at);
            return text + "…";
        }
    }
    return text;
}

} // namespace alembra
