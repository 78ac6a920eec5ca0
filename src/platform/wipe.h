#pragma once

#include <cstddef>
#include <string>

namespace alembra {

// Overwrites a secret's bytes before their memory is given back, so that a freed block does not keep the token for
// whoever reads the process's memory later. Written through volatile, so the compiler cannot drop the writes of a
// buffer that is about to be freed.
inline void wipe(char* bytes, std::size_t size) {
    volatile char* byte = bytes;
    for (std::size_t i = 0; i < size; ++i)
        byte[i] = 0;
}

// All of the string's buffer, also what a shorter value or a move left there.
inline void wipe(std::string& text) {
    text.resize(text.capacity()); // within the capacity: never reallocates
    wipe(text.data(), text.size());
    text.clear();
}

} // namespace alembra
