#include "app/path_text.h"
#include "support/repeated_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

using namespace alembra;

// A folder's name shows as itself where it can, and otherwise as escapes, between « and »: it can neither hide the
// real folder nor draw lines of its own ("JournalLogs" and forty blank braille patterns before a forged line).
TEST(QuotedPath, ShowsWhatWouldNotShowAsItselfAsEscapes) {
    const std::pair<std::string, std::string> cases[] = {
        {"/home/io/Gioco/JournalLogs", "«/home/io/Gioco/JournalLogs»"},
        {"C:\\Giochi\\Diario di però 🧪", "«C:\\Giochi\\Diario di però 🧪»"},
        {"/home/io/JournalLogs" + times(3, "\u2800") + " [01:02:03] In ascolto: 2026_12_15_journal.txt",
         "«/home/io/JournalLogs\\u2800\\u2800\\u2800 [01:02:03] In ascolto: 2026_12_15_journal.txt»"},
        {"/a  b   c", "«/a \\u0020b \\u0020\\u0020c»"},
        {"/a\tb\nc\rd", "«/a\\u0009b\\u000Ac\\u000Dd»"},
        {"/a\u00A0b\u3000c", "«/a\\u00A0b\\u3000c»"},
        {"/a\u200Bb\u202Ec\U000E0041", "«/a\\u200Bb\\u202Ec\\U000E0041»"},
        {"/a\u3164b\uFFA0c\u115F", "«/a\\u3164b\\uFFA0c\\u115F»"},
        {"/a«b»c", "«/a\\u00ABb\\u00BBc»"},
        {"/e\u0301" + times(6, "\u0301"), "«/e" + times(4, "\u0301") + times(3, "\\u0301") + "»"},
        {"\u0301a", "«\\u0301a»"},
        {"/a\xFF\xC3z", "«/a\\xFF\\xC3z»"},
    };
    for (const auto& [path, shown] : cases)
        EXPECT_EQ(quoted_path(path), shown) << path;
}
