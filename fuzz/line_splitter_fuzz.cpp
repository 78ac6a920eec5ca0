// The line splitter: however the same bytes are cut into pieces, the same lines come out, and they are the lines
// a plain reading of the bytes gives (LF, CR LF and CR end a line; overlong lines are reported, not handed over;
// ill-formed UTF-8 is replaced as the reference decoder replaces it).

#include "fuzz_check.h"
#include "journal/line_splitter.h"
#include "reference/utf8_reference.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using namespace alembra;

namespace {

// What the sink is told, as text: "line " and the line, or "overlong".
std::string line_event(std::string_view text) {
    return "line " + std::string(text);
}
const std::string OVERLONG = "overlong";

struct Recorder : LineSink {
    std::vector<std::string> events;
    std::size_t stop_after = 0; // 0: never ask to stop

    bool line(std::string_view text) override { return record(line_event(text)); }
    bool overlong() override { return record(OVERLONG); }

    bool record(std::string event) {
        events.push_back(std::move(event));
        return stop_after == 0 || events.size() < stop_after;
    }
};

// What a plain reading of the whole stream gives, the held rest included.
std::vector<std::string> reference_lines(std::string_view bytes, std::size_t max_line_bytes) {
    std::vector<std::string> lines;
    auto take = [&](std::string_view raw) {
        lines.push_back(raw.size() > max_line_bytes ? OVERLONG : line_event(reference::lossy(raw)));
    };
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\n' && bytes[i] != '\r') continue;
        take(bytes.substr(start, i - start));
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < bytes.size()) take(bytes.substr(start));
    return lines;
}

std::string shown(const std::vector<std::string>& events) {
    std::string out;
    for (const std::string& e : events)
        out += fuzz::quoted(e) + " ";
    return out;
}

// Feeds the pieces, then finishes; stops feeding once the sink has asked to stop.
std::vector<std::string> split(LineSplitter& splitter, const std::vector<std::string_view>& pieces,
                               std::size_t stop_after) {
    Recorder recorder;
    recorder.stop_after = stop_after;
    for (std::string_view piece : pieces)
        if (!splitter.feed(piece, recorder)) return recorder.events;
    splitter.finish(recorder);
    return recorder.events;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    // Small limits make overlong lines common; 0 keeps the program's own limit.
    const auto limit = input.ConsumeIntegralInRange<std::size_t>(0, 40);
    const std::size_t max_line_bytes = limit == 0 ? LineSplitter::MAX_LINE_BYTES : limit;
    const auto stop_after = input.ConsumeIntegralInRange<std::size_t>(0, 8);
    std::vector<std::size_t> cuts(input.ConsumeIntegralInRange<std::size_t>(0, 16));
    for (std::size_t& cut : cuts)
        cut = input.ConsumeIntegral<std::uint16_t>();
    const std::string bytes = input.ConsumeRemainingBytesAsString();

    std::vector<std::string_view> pieces;
    std::string_view rest = bytes;
    for (std::size_t cut : cuts) { // empty pieces included
        const std::size_t length = cut % (rest.size() + 1);
        pieces.push_back(rest.substr(0, length));
        rest.remove_prefix(length);
    }
    pieces.push_back(rest);

    const std::vector<std::string> expected = reference_lines(bytes, max_line_bytes);
    LineSplitter whole(max_line_bytes);
    const std::vector<std::string> at_once = split(whole, {std::string_view(bytes)}, 0);
    if (at_once != expected) fuzz::fail("lines of the whole stream", shown(expected), shown(at_once));

    // finish() leaves the splitter as new: the same splitter cuts the pieces as a fresh one would.
    const std::vector<std::string> in_pieces = split(whole, pieces, 0);
    if (in_pieces != expected) fuzz::fail("lines of the stream in pieces", shown(expected), shown(in_pieces));

    if (stop_after != 0) {
        LineSplitter stopping(max_line_bytes);
        const std::vector<std::string> stopped = split(stopping, pieces, stop_after);
        const std::vector<std::string> prefix(
            expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(std::min(stop_after, expected.size())));
        if (stopped != prefix) fuzz::fail("lines until the sink asks to stop", shown(prefix), shown(stopped));
    }
    return 0;
}
