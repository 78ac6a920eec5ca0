#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace alembra {

// Receives what a LineSplitter finds. Each call returns false to make the splitter stop at once.
class LineSink {
public:
    virtual ~LineSink() = default;
    virtual bool line(std::string_view text) = 0; // one whole line, valid UTF-8, without its line break
    virtual bool overlong() = 0;                  // a line longer than the limit was skipped
protected:
    LineSink() = default;
    LineSink(const LineSink&) = default;
    LineSink& operator=(const LineSink&) = default;
};

// Cuts a byte stream that arrives in arbitrary pieces into lines. LF, CR LF and CR end a line, also when the CR
// ends one piece and its LF starts the next. Text after the last line break is held until its line break comes,
// so a line the game is still writing is never handed over in two halves. Ill-formed UTF-8 becomes U+FFFD.
// Memory stays bounded: a line longer than the limit is dropped up to its line break and reported once.
class LineSplitter {
public:
    static constexpr std::size_t MAX_LINE_BYTES = 64 * 1024;

    explicit LineSplitter(std::size_t max_line_bytes = MAX_LINE_BYTES) : max_line_bytes_(max_line_bytes) {}

    // False when the sink asked to stop; the rest of bytes is then dropped.
    bool feed(std::string_view bytes, LineSink& sink);

    // Takes count bytes that hold no line break, as a hole in a sparse file reads (zeros), without them in memory.
    bool pass_over(std::uint64_t count, LineSink& sink);

    // Hands over the held text, if any, as a line of its own and starts afresh (the file is being left).
    bool finish(LineSink& sink);

    // Forgets everything held (the next bytes do not continue the previous ones).
    void reset();

    // How many of the bytes fed since the last reset belong to lines already handed over or dropped, line breaks
    // included. Inside LineSink::line it counts through the end of that line: where reading would have to start
    // again so that the next line comes whole.
    std::uint64_t line_end() const { return line_end_; }
    bool holds_text() const { return !held_.empty(); }

private:
    bool deliver(std::string_view raw, LineSink& sink);

    std::size_t max_line_bytes_;
    std::string held_;
    std::string decoded_;
    bool skipping_ = false;      // inside an overlong line, dropping up to its line break
    bool skip_lf_ = false;       // the previous piece ended with CR: a leading LF belongs to it
    std::uint64_t fed_ = 0;      // bytes fed since the last reset
    std::uint64_t line_end_ = 0; // see line_end()
};

} // namespace alembra
