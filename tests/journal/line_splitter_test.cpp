/*
 * Checks how a byte stream that arrives in arbitrary chunks is cut into lines. A table drives the
 * main test: each row's chunks go through one splitter into a sink that records its calls in
 * order, and the record is compared after feeding and again after finish. Two further tests cover
 * a sink that ends the feed early and a reset that drops held text.
 */
#include "journal/line_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace alembra;

namespace {

constexpr std::string_view OVERLONG = "<overlong>";

class CollectingSink : public LineSink {
public:
    std::vector<std::string> lines;
    bool line(std::string_view text) override {
        lines.emplace_back(text);
        return true;
    }
    bool overlong() override {
        // The marker joins the same list as the lines, so a row also checks where the overlong
        // report falls among them.
        lines.emplace_back(OVERLONG);
        return true;
    }
};

struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> expected; // after every chunk has been fed
    std::vector<std::string> after_finish;
    std::size_t limit = LineSplitter::MAX_LINE_BYTES;
};

const std::string BIG(17, 'x'); // over the limit of 16 that the overlong cases use

// In crThenCrAcrossReads the second "\r" ends an empty line and the "\n" in the next read only
// completes that break, hence {"a", ""}. In overlongAcrossReads 30 bytes pass the limit of 16 yet
// give one marker.
const Case CASES[] = {
    {"lf", {"a\nb\n"}, {"a", "b"}, {}},
    {"crlf", {"a\r\nb\r\n"}, {"a", "b"}, {}},
    {"cr", {"a\rb\r"}, {"a", "b"}, {}},
    {"mixed", {"a\r\n\nb\r\rc\n"}, {"a", "", "b", "", "c"}, {}},
    {"crlfSplitAcrossReads", {"a\r", "\nb\n"}, {"a", "b"}, {}},
    {"crThenOtherText", {"a\r", "b\n"}, {"a", "b"}, {}},
    {"crThenCrAcrossReads", {"a\r", "\r", "\n"}, {"a", ""}, {}},
    {"tornLineHeldUntilItsBreak",
     {"[12/15/2026 10:04]  Sistema: Hai raccolto : 3 Erba Lu", "cente\n"},
     {"[12/15/2026 10:04]  Sistema: Hai raccolto : 3 Erba Lucente"},
     {}},
    {"tornInManyPieces", {"ab", "c", "", "d\ne"}, {"abcd"}, {"e"}},
    {"heldLineHandedOverAtFinish", {"x\npartial"}, {"x"}, {"partial"}},
    {"invalidUtf8Replaced",
     {"a\xff"
      "b\n\xe2\x82\n\xed\xa0\x80\n"},
     {"a\xEF\xBF\xBD"
      "b",
      "\xEF\xBF\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
     {}},
    {"utf8SplitAcrossReads", {"\xc3", "\xa8\n"}, {"\xc3\xa8"}, {}},
    {"exactlyAtTheLimit", {std::string(16, 'y') + "\n"}, {std::string(16, 'y')}, {}, 16},
    {"overlongInOneRead", {"a\n" + BIG + "\nb\n"}, {"a", std::string(OVERLONG), "b"}, {}, 16},
    {"overlongAcrossReads",
     {"0123456789", "0123456789", "0123456789", "\r", "\nb\n"},
     {std::string(OVERLONG), "b"},
     {},
     16},
    {"overlongHeldThenCompleted", {"0123456789", "012345678\nc\n"}, {std::string(OVERLONG), "c"}, {}, 16},
    {"overlongNotHandedOverAtFinish", {BIG}, {std::string(OVERLONG)}, {}, 16},
};

TEST(LineSplitter, CutsByteStreamsIntoLines) {
    for (const Case& c : CASES) {
        LineSplitter splitter(c.limit);
        CollectingSink sink;
        for (const std::string& chunk : c.chunks)
            ASSERT_TRUE(splitter.feed(chunk, sink));
        EXPECT_EQ(sink.lines, c.expected) << c.name;
        // Emptied so that after_finish holds only what finish adds: for "x\npartial" that is
        // "partial".
        sink.lines.clear();
        splitter.finish(sink);
        EXPECT_EQ(sink.lines, c.after_finish) << c.name;
    }
}

TEST(LineSplitter, StopsWhenTheSinkSaysSo) {
    struct StopAfterFirst : LineSink {
        int seen = 0;
        // The first call already returns false, since 1 < 1 fails, so "b" and "c" must not arrive.
        bool line(std::string_view) override { return ++seen < 1; }
        bool overlong() override { return true; }
    } sink;
    LineSplitter splitter;
    EXPECT_FALSE(splitter.feed("a\nb\nc\n", sink));
    EXPECT_EQ(sink.seen, 1);
}

TEST(LineSplitter, ResetForgetsTheHeldText) {
    LineSplitter splitter;
    CollectingSink sink;
    splitter.feed("old par", sink);
    // Without this the held "old par" would run into the next feed and give "old parnew".
    splitter.reset();
    splitter.feed("new\n", sink);
    EXPECT_EQ(sink.lines, std::vector<std::string>{"new"});
}

} // namespace
