// The delivery state file, read at every start: reading never throws, what was read is written back and read
// again unchanged (parse(serialize(parse(x))) == parse(x)), and a state the program holds survives the file.

#include "delivery/delivery_state.h"
#include "fuzz_check.h"
#include "reference/utf8_reference.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <string_view>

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

// Read back from a file cut short or damaged, a state holds nothing the written one did not.
void check_holds_nothing_new(const DeliveryState& read, const DeliveryState& written) {
    fuzz::check(!read.position || read.position == written.position, "a position that was never written");
    fuzz::check(!read.in_flight || read.in_flight == written.in_flight, "an event in flight that was never written");
    auto next = written.outbox.begin();
    for (const WaitingEvent& w : read.outbox) {
        while (next != written.outbox.end() && !(*next == w))
            ++next;
        fuzz::check(next != written.outbox.end(), "a waiting event that was never written, or out of order");
        ++next;
    }
}

void check_state_survives(FuzzedDataProvider& in) {
    const DeliveryState state = state_from(in);
    const std::string file = serialize_delivery_state(state);
    fuzz::check(parse_delivery_state(file) == state,
                "the state read back differs from the one written: " + fuzz::quoted(file));
    const auto cut = in.ConsumeIntegralInRange<std::size_t>(0, file.size());
    check_holds_nothing_new(parse_delivery_state(std::string_view(file).substr(0, cut)), state);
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
        check_state_survives(in);
    else
        check_read_is_stable(in.ConsumeRemainingBytesAsString());
    return 0;
}
