/*
 * Compares sha256_hex with fixed digests for inputs from empty to several blocks long.
 */
#include "delivery/sha256.h"

#include <gtest/gtest.h>

using namespace alembra;

namespace {

TEST(Sha256, KnownDigests) {
    // Padding adds at least nine bytes: 55 + 9 fills one 64-byte block exactly, while 56 + 9 = 65
    // spills into a second.
    const std::pair<std::string, const char*> cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"}, // one block
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"}, // two
        {std::string(1000, 'x'), "44f8354494a5ba03ba1792a8d3e9c534c47a9181980fde7a3f44b06ef2ae7c7f"},
    };
    for (const auto& [text, digest] : cases)
        EXPECT_EQ(sha256_hex(text), digest) << text.size();
}

} // namespace
