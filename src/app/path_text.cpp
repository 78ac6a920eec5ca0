/*
 * Builds the quoted text in one pass over the path. Each turn takes one code point, or one byte
 * where decoding fails, and either copies its bytes or writes an escape. Two variables carry the
 * context to the next turn: how many marks the last character bears, and whether a space came just
 * before.
 */
#include "app/path_text.h"

#include "collect/service_text.h"
#include "journal/utf8.h"

#include <cstdio>

namespace alembra {

namespace {

void append_escape(std::string& out, const char* format, unsigned long value) {
    char escape[16];
    std::snprintf(escape, sizeof escape, format, value);
    out += escape;
}

} // namespace

std::string quoted_path(std::string_view path) {
    std::string shown = "«";
    int marks = -1; // on the character last shown as itself; -1: none to carry one
    bool after_space = false;
    while (!path.empty()) {
        char32_t c = 0;
        const std::size_t length = decode_code_point(path, c);
        if (length == 0) {
            append_escape(shown, "\\x%02X", static_cast<unsigned char>(path.front()));
            path.remove_prefix(1);
            marks = -1;
            after_space = false;
            continue;
        }
        const std::string_view bytes = path.substr(0, length);
        path.remove_prefix(length);
        const TextClass kind = text_class(c);
        // An escaped space still counts as a space, so of three in a row the last two are escaped.
        // With marks at -1 (after a space, an escape or the opening «) a combining mark is
        // escaped.
        const bool as_itself = c == U' '                  ? !after_space
                               : kind == TextClass::mark  ? marks >= 0 && marks < MAX_MARKS_PER_CHARACTER
                               : kind == TextClass::shown ? c != U'«' && c != U'»'
                                                          : false;
        if (as_itself) {
            shown += bytes;
            marks = c == U' ' ? -1 : kind == TextClass::mark ? marks + 1 : 0;
        } else {
            append_escape(shown, c > 0xFFFF ? "\\U%08lX" : "\\u%04lX", static_cast<unsigned long>(c));
            marks = -1;
        }
        after_space = c == U' ';
    }
    return shown + "»";
}

} // namespace alembra
