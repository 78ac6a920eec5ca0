// What the service writes shows inside one line of the log: it can neither pass for a second line nor hide
// anything in characters drawn as nothing, or as blank.
#include "collect/service_text.h"
#include "support/repeated_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

using namespace alembra;

TEST(ServiceText, WhiteSpaceIsOneSpaceAndInvisibleCharactersGo) {
    const std::pair<std::string, std::string> cases[] = {
        {"Bosco]" + std::string(40, ' ') + "[18:17:25] ⏺ +500× Erba Lucente [Bosco",
         "Bosco] [18:17:25] ⏺ +500× Erba Lucente [Bosco"},
        {"  Palude\t\tGrigia \r\n", "Palude Grigia"},
        {"a\v\f\u0085\u2028\u2029b", "a b"},
        {"a\u00A0\u1680\u2000\u200A\u202F\u205F\u3000b", "a b"},
        {"a \u200B \u2060\tb", "a b"},
        {"Bo\u200Bs\u200C\u200Dc\u2060o\uFEFF", "Bosco"},
        {"\u00AD\u034F\u061C\u115F\u1160\u17B4\u17B5\u180B\u180F\u200E\u200F\u202A\u202E\u2064\u206F", ""},
        {"\u3164\uFE00\uFE0F\uFFA0\uFFF0\uFFF8\U0001BCA0\U0001BCA3\U0001D173\U0001D17A", ""},
        {"tag\U000E0001\U000E0041\U000E007F\U000E0FFF", "tag"},
        {"🧪 Grotte di Cristallo", "🧪 Grotte di Cristallo"},
    };
    for (const auto& [text, tidy] : cases)
        EXPECT_EQ(tidy_service_text(text), tidy) << text;
}

// Only what shows is kept: a zone padded with characters that draw as blank without being space (U+2800 BRAILLE
// PATTERN BLANK above all) drew a whole forged line after every real one.
TEST(ServiceText, OnlyWhatShowsIsKept) {
    const std::string braille_blank = "\u2800";
    const std::pair<std::string, std::string> cases[] = {
        {"Bosco" + times(60, braille_blank) + " [01:02:03] ⏺ +500× Oro Puro  [Bosco",
         "Bosco [01:02:03] ⏺ +500× Oro Puro [Bosco"},
        {"Errore" + times(60, braille_blank) + "visita https://esempio.invalid",
         "Errorevisita https://esempio.invalid"},
        // blank-looking letters and symbols, private use, unassigned, format characters, surrogates written out
        {"a\u115F\u1160\u3164\uFFA0\U0001D159b", "ab"},
        {"a\uE000\U000F0000\u0378\U000E1000b", "ab"},
        {"a\uFFF9\uFFFB\u2066\u2069\u061Cb", "ab"},
        {"a\xED\xA0\x80z", "a\uFFFD\uFFFD\uFFFDz"},
        // what shows stays: letters of every script, digits, punctuation, symbols, accents and vowel signs
        {"Grotta – Livello 2 (Nord) ✓ 日本 Ελλάδα Москва €5", "Grotta – Livello 2 (Nord) ✓ 日本 Ελλάδα Москва €5"},
        {"Vie\u0323\u0302t \u1100\u1161\u11A8 \u0915\u093F \u0E01\u0E34\u0E48",
         "Vie\u0323\u0302t \u1100\u1161\u11A8 \u0915\u093F \u0E01\u0E34\u0E48"},
        // marks: a few on each character, none without one to sit on
        {"a" + times(30, "\u0301") + "b", "a" + times(MAX_MARKS_PER_CHARACTER, "\u0301") + "b"},
        {"\u0301\u0301a \u0301b", "a b"},
        // ill-formed bytes, overlong forms and numbers beyond U+10FFFF each become U+FFFD
        {"a\xFF  b\xC3", "a\uFFFD b\uFFFD"},
        {"\xC0\x8A\xE0\x80\x8A", "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
    };
    for (const auto& [text, tidy] : cases)
        EXPECT_EQ(tidy_service_text(text), tidy) << text;
}

TEST(ServiceText, EveryCodePointHasItsClass) {
    EXPECT_EQ(text_class(U'a'), TextClass::shown);
    EXPECT_EQ(text_class(U' '), TextClass::space);
    EXPECT_EQ(text_class(0x3000), TextClass::space);
    EXPECT_EQ(text_class(0x0301), TextClass::mark);
    EXPECT_EQ(text_class(0x2800), TextClass::dropped);
    EXPECT_EQ(text_class(0x10FFFF), TextClass::dropped);
    EXPECT_EQ(text_class(0x110000), TextClass::dropped);
}
