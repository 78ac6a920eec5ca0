// The delivery state file, read at every start: reading never throws; the records the program writes, applied in
// order, give the state it had, also without their type (as earlier versions wrote them) and when the file is cut
// short by a crash in the middle of a record; a state written whole reads back unchanged; anything read writes back
// to a file that reads the same.

#include "delivery/delivery_state.h"
#include "fuzz_check.h"
#include "reference/utf8_reference.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <nlohmann/json.hpp>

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

bool same(const std::optional<DeliveryState>& read, const DeliveryState& expected) {
    return read && *read == expected;
}

// The same records as the versions before records named their type wrote them: known by their keys alone.
std::string without_types(std::string_view file) {
    std::string out;
    while (!file.empty()) {
        const std::size_t end = file.find('\n');
        nlohmann::json record = nlohmann::json::parse(file.substr(0, end));
        record.erase("type");
        out += record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
        file.remove_prefix(end == std::string_view::npos ? file.size() : end + 1);
    }
    return out;
}

// The program's changes, each as its record and as the state it leaves (the model).
void check_records_give_the_state(FuzzedDataProvider& in) {
    DeliveryState model;
    model.boot = text(in);
    std::string file = state_records(model); // a fresh file: its boot and first number

    std::vector<std::size_t> line_ends{file.size()};
    std::vector<DeliveryState> after{model};
    for (auto n = in.ConsumeIntegralInRange(0, 12); n > 0; --n) {
        std::string record;
        const auto number = in.ConsumeIntegralInRange<std::uint64_t>(1, 6);
        switch (in.ConsumeIntegralInRange(0, 5)) {
        case 0: {
            Gathering g{{text(in), {text(in), text(in), in.ConsumeIntegral<std::uint64_t>()}}, in.ConsumeBool(), false};
            record = added_record(number, g);
            model.gatherings[number] = g;
            model.next_number = std::max(model.next_number, number + 1);
            break;
        }
        case 1:
            record = on_its_way_record(number);
            if (model.gatherings.count(number)) model.gatherings[number].on_its_way = true;
            break;
        case 2:
            record = sending_record(number);
            if (model.gatherings.count(number)) model.gatherings[number].sent = model.gatherings[number].on_its_way;
            break;
        case 3:
            record = waiting_again_record(number);
            if (model.gatherings.count(number))
                model.gatherings[number].on_its_way = model.gatherings[number].sent = false;
            break;
        case 4:
            record = done_record(number);
            model.gatherings.erase(number);
            break;
        default: {
            const SavedPosition p{text(in), text(in), in.ConsumeIntegral<std::uint64_t>(),
                                  in.ConsumeIntegral<std::uint64_t>(), in.ConsumeIntegral<std::uint64_t>()};
            record = position_record(p);
            keep_position(model, p);
        }
        }
        if (record.empty() || record.back() != '\n' || record.find('\n') != record.size() - 1)
            fuzz::fail("a record is not one line", "", fuzz::quoted(record));
        file += record;
        line_ends.push_back(file.size());
        after.push_back(model);
    }
    StateCause problem;
    if (!same(read_state_records(file, problem), model))
        fuzz::fail("the records do not give the state they were written from", std::to_string(problem.kind),
                   fuzz::quoted(file));
    if (!same(read_state_records(without_types(file), problem), model))
        fuzz::fail("the records without their type do not give the state", std::to_string(problem.kind),
                   fuzz::quoted(without_types(file)));
    if (!same(read_state_records(state_records(model), problem), model))
        fuzz::fail("a state written whole does not read back", std::to_string(problem.kind),
                   fuzz::quoted(state_records(model)));

    // Cut anywhere past the first line: the whole records before the cut count, the one cut short is passed over.
    const auto cut = in.ConsumeIntegralInRange<std::size_t>(line_ends.front(), file.size());
    std::size_t whole = 0;
    while (whole + 1 < line_ends.size() && line_ends[whole + 1] - 1 <= cut) // whole without its line break too
        ++whole;
    const std::string_view written = std::string_view(file).substr(0, cut);
    if (!same(read_state_records(written, problem), after[whole]))
        fuzz::fail("a file cut short does not read as its whole records", std::to_string(problem.kind),
                   fuzz::quoted(written));
}

void check_read_is_stable(std::string_view file) {
    StateCause problem;
    const std::optional<DeliveryState> read = read_state_records(file, problem);
    if (!read) return; // broken: set aside by the store, never written back
    const std::string written = state_records(*read);
    if (!same(read_state_records(written, problem), *read))
        fuzz::fail("what was read does not come back from its own file", fuzz::quoted(file), fuzz::quoted(written));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    if (in.ConsumeBool())
        check_records_give_the_state(in);
    else
        check_read_is_stable(in.ConsumeRemainingBytesAsString());
    return 0;
}
