#pragma once

// The game's collected-reagent pattern, the program's REAGENT_RE, searched the way Python's re searches it: a
// backtracking walk over a list of elements, tried at every start from the left, each repetition greedy and given
// back one code point at a time. Slow and plain on purpose, so that it can be read against the pattern; the
// project's matcher is the fast one.

#include "journal/reagent_line.h"
#include "unicode_classes.h"

#include <cstddef>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

namespace reference {

// The decimal value of a code point that \d matches, or -1.
inline int python_digit_value(char32_t c) {
    for (const DigitRun& run : PYTHON_DIGIT_RUNS)
        if (c >= run.zero && c <= run.nine) return static_cast<int>(c - run.zero);
    return -1;
}

inline bool python_space(char32_t c) {
    for (const SpaceRun& run : PYTHON_SPACE_RUNS)
        if (c >= run.first && c <= run.last) return true;
    return false;
}

struct Element {
    enum Class { literal, digit, space, any_but_newline } what;
    char32_t literal_char = 0;
    std::size_t min = 1, max = 1; // repetitions
    int group = 0;                // capture group the element belongs to, 0 for none

    bool accepts(char32_t c) const {
        switch (what) {
        case literal:
            return c == literal_char;
        case digit:
            return python_digit_value(c) >= 0;
        case space:
            return python_space(c);
        case any_but_newline:
            return c != U'\n';
        }
        return false;
    }
};

// The element list of the program's own REAGENT_RE, read by a compiler of just the syntax it uses: literal
// characters, the escapes \[ \] \d \s, ".", groups "(...)" (not nested), and the counts "{n}" and "+". Anything
// else stops the fuzzer at once, so that a new pattern cannot be checked against a wrong reading of it.
inline std::vector<Element> compile_pattern(std::string_view source) {
    constexpr std::size_t MANY = static_cast<std::size_t>(-1);
    std::vector<Element> p;
    int group = 0, groups = 0;
    for (std::size_t i = 0; i < source.size(); ++i) {
        const char c = source[i];
        if (c == '(') {
            group = ++groups;
        } else if (c == ')') {
            group = 0;
        } else if (c == '+') {
            p.back().max = MANY;
        } else if (c == '{') {
            const std::size_t close = source.find('}', i);
            std::size_t n = 0;
            for (std::size_t k = i + 1; k < close; ++k)
                n = n * 10 + static_cast<std::size_t>(source[k] - '0');
            p.back().min = p.back().max = n;
            i = close;
        } else if (c == '.') {
            p.push_back({Element::any_but_newline, 0, 1, 1, group});
        } else if (c == '\\') {
            const char escaped = source[++i];
            if (escaped == 'd')
                p.push_back({Element::digit, 0, 1, 1, group});
            else if (escaped == 's')
                p.push_back({Element::space, 0, 1, 1, group});
            else if (escaped == '[' || escaped == ']')
                p.push_back({Element::literal, static_cast<char32_t>(escaped), 1, 1, group});
            else
                std::abort();
        } else if (c == '[' || c == ']' || c == '*' || c == '?' || c == '|' || c == '^' || c == '$' ||
                   static_cast<unsigned char>(c) >= 0x80) {
            std::abort();
        } else {
            p.push_back({Element::literal, static_cast<char32_t>(c), 1, 1, group});
        }
    }
    return p;
}

inline std::vector<Element> reagent_pattern() {
    return compile_pattern(alembra::REAGENT_RE);
}

struct Span {
    std::size_t begin = 0, end = 0; // code point indices
};

struct PatternMatch {
    Span groups[4]; // 0: the whole match
};

namespace detail {

// Matches elements [e...] at text[pos...]; on success records where each group begins and ends.
inline bool match_from(const std::vector<Element>& p, std::size_t e, std::u32string_view text, std::size_t pos,
                       PatternMatch& m) {
    if (e == p.size()) {
        m.groups[0].end = pos;
        return true;
    }
    const Element& el = p[e];
    std::size_t count = 0;
    while (count < el.max && pos + count < text.size() && el.accepts(text[pos + count]))
        ++count;
    for (;; --count) {
        if (count < el.min) return false;
        if (match_from(p, e + 1, text, pos + count, m)) {
            if (el.group != 0) {
                Span& g = m.groups[el.group];
                // Elements of a group are consecutive; the walk returns from the last one first.
                if (e + 1 == p.size() || p[e + 1].group != el.group) g.end = pos + count;
                if (e == 0 || p[e - 1].group != el.group) g.begin = pos;
            }
            return true;
        }
        if (count == 0) return false;
    }
}

} // namespace detail

// The leftmost match in text, as Python's re.search finds it.
inline std::optional<PatternMatch> search(std::u32string_view text) {
    static const std::vector<Element> pattern = reagent_pattern();
    for (std::size_t start = 0; start <= text.size(); ++start) {
        PatternMatch m;
        if (detail::match_from(pattern, 0, text, start, m)) {
            m.groups[0].begin = start;
            return m;
        }
    }
    return std::nullopt;
}

} // namespace reference
