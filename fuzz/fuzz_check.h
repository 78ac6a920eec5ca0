#pragma once

// How a fuzz target reports a broken property: it prints what was expected and what came, then aborts, so that
// libFuzzer saves the input as a crash file.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzz {

// Bytes as a C string literal, so that the report can be pasted into a test.
inline std::string quoted(std::string_view bytes) {
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    return out + "\"";
}

inline std::string hex(unsigned long value) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%04lX", value);
    return digits;
}

[[noreturn]] inline void fail(std::string_view what, std::string_view expected = {}, std::string_view actual = {}) {
    std::fprintf(stderr, "\nPROPERTY BROKEN: %.*s\n", static_cast<int>(what.size()), what.data());
    if (!expected.empty() || !actual.empty()) {
        std::fprintf(stderr, "  expected: %.*s\n", static_cast<int>(expected.size()), expected.data());
        std::fprintf(stderr, "  actual:   %.*s\n", static_cast<int>(actual.size()), actual.data());
    }
    std::abort();
}

inline void check(bool holds, std::string_view what) {
    if (!holds) fail(what);
}

// Compares two texts and shows both, quoted, when they differ.
inline void check_equal(std::string_view expected, std::string_view actual, std::string_view what) {
    if (expected != actual) fail(what, quoted(expected), quoted(actual));
}

} // namespace fuzz
