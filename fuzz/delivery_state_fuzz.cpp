// The delivery state file, read at every start: reading never throws, what was read is written back and read
// again unchanged (parse(serialize(parse(x))) == parse(x)), and the states the program writes survive the file,
// also when it is cut short.

#include "delivery/delivery_state.h"
#include "fuzz_check.h"
#include "reference/utf8_reference.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using namespace alembra;

namespace {

// Texts as the program holds them: well-formed UTF-8, NUL and line breaks included.
std::string text(FuzzedDataProvider& in) {
    return reference::lossy(in.ConsumeRandomLengthString(24));
}

WaitingEvent waiting_event(FuzzedDataProvider& in) {
    WaitingEvent w;
    w.token_hash = text(in);
    w.event.timestamp = text(in);
    w.event.reagent = text(in);
    w.event.quantity = in.ConsumeIntegral<std::uint64_t>();
    return w;
}

DeliveryState state_from(FuzzedDataProvider& in) {
    DeliveryState state;
    if (in.ConsumeBool()) {
        SavedPosition p;
        p.token_hash = text(in);
        p.folder = text(in);
        p.file_name = text(in);
        p.offset = in.ConsumeIntegral<std::uint64_t>();
        p.volume = in.ConsumeIntegral<std::uint64_t>();
        p.index = in.ConsumeIntegral<std::uint64_t>();
        state.position = p;
    }
    for (auto n = in.ConsumeIntegralInRange(0, 4); n > 0; --n)
        state.outbox.push_back(waiting_event(in));
    if (in.ConsumeBool()) state.in_flight = waiting_event(in);
    return state;
}

// The file holds one line per change; the last whole line is the state, so a file cut anywhere (a crash in the
// middle of a write) reads as the last state written in full, or as an empty one.
void check_states_survive(FuzzedDataProvider& in) {
    std::vector<DeliveryState> states(in.ConsumeIntegralInRange<std::size_t>(1, 3));
    std::string file;
    std::vector<std::size_t> line_ends;
    for (DeliveryState& state : states) {
        state = state_from(in);
        const std::string line = serialize_delivery_state(state);
        if (line.find('\n') != std::string::npos) fuzz::fail("a state written on more than one line", "", line);
        if (!(parse_delivery_state(line) == state))
            fuzz::fail("the state read back differs from the one written", "", line);
        file += line;
        line_ends.push_back(file.size());
        file += '\n';
    }
    const auto cut = in.ConsumeIntegralInRange<std::size_t>(0, file.size());
    DeliveryState expected;
    for (std::size_t i = 0; i < states.size(); ++i)
        if (line_ends[i] <= cut) expected = states[i];
    const std::string_view written = std::string_view(file).substr(0, cut);
    if (!(parse_delivery_state(written) == expected))
        fuzz::fail("a file cut short does not read as its last whole line", "", fuzz::quoted(written));
}

void check_read_is_stable(std::string_view file) {
    const DeliveryState read = parse_delivery_state(file);
    const std::string written = serialize_delivery_state(read);
    const DeliveryState read_again = parse_delivery_state(written);
    if (!(read_again == read))
        fuzz::fail("what was read does not come back from its own file", fuzz::quoted(file), fuzz::quoted(written));
    fuzz::check_equal(written, serialize_delivery_state(read_again), "the file written from a state read back");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    if (in.ConsumeBool())
        check_states_survive(in);
    else
        check_read_is_stable(in.ConsumeRemainingBytesAsString());
    return 0;
}
