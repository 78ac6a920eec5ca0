// How much memory reading a legacy state takes beside its text, counted by this program's own operator new.
#include "delivery/legacy_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};

constexpr std::size_t HEADER = alignof(std::max_align_t); // keeps the size, and the alignment new promises

void* counted_allocation(std::size_t size) {
    void* block = std::malloc(size + HEADER);
    if (!block) throw std::bad_alloc();
    *static_cast<std::size_t*>(block) = size;
    const std::size_t now = live_bytes += size;
    for (std::size_t peak = peak_bytes; now > peak && !peak_bytes.compare_exchange_weak(peak, now);) {
    }
    return static_cast<char*>(block) + HEADER;
}

void counted_release(void* pointer) {
    if (!pointer) return;
    void* block = static_cast<char*>(pointer) - HEADER;
    live_bytes -= *static_cast<std::size_t*>(block);
    std::free(block);
}

} // namespace

void* operator new(std::size_t size) {
    return counted_allocation(size);
}
void* operator new[](std::size_t size) {
    return counted_allocation(size);
}
void operator delete(void* pointer) noexcept {
    counted_release(pointer);
}
void operator delete[](void* pointer) noexcept {
    counted_release(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept {
    counted_release(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
    counted_release(pointer);
}

using namespace alembra;

// A line of a million empty entries (within the file's size and nesting limits) holds nothing: reading it must not
// build it, which took about 30 bytes for each "{}," and gigabytes for a 64 MiB file. What is left is nlohmann's
// lexer, which keeps the characters read since the last string or number for its error messages: a copy of at most
// the line, in a buffer that doubles as it grows.
TEST(LegacyStateMemory, AWideLineOfNothingIsNotBuilt) {
    std::string text = R"({"outbox":[)";
    for (int i = 0; i < 1'000'000; ++i)
        text += "{},";
    text += "{}]}\n";
    const std::size_t before = live_bytes;
    peak_bytes = before;
    const LegacyState state = parse_legacy_state(text);
    EXPECT_TRUE(state.outbox.empty());
    EXPECT_LT(peak_bytes - before, 3 * text.size()) << "bytes held at once while reading " << text.size();
}
