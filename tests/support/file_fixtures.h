#pragma once

#include "platform/file_identity.h"
#include "platform/file_io.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

// What the platform tests set up again and again: files written and read back, and the outcome of a file call as
// an assertion.
namespace alembra::file_fixtures {

namespace fs = std::filesystem;

inline fs::path utf8_path(std::string_view text) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

inline void write_file(const fs::path& path, std::string_view bytes, std::ios::openmode mode = std::ios::trunc) {
    std::ofstream out(path, std::ios::binary | mode);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.flush()) << "could not write " << path;
}

inline std::string file_content(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Everything from the current position to the current end.
inline std::string read_rest(ReadOnlyFile& file) {
    std::string out;
    char buffer[7]; // small, so that a read stops in the middle of a line
    for (;;) {
        const FileResult<std::size_t> got = file.read(buffer, sizeof buffer);
        if (!got) {
            ADD_FAILURE() << "read failed: " << got.error;
            return out;
        }
        if (got.value == 0) return out;
        out.append(buffer, got.value);
    }
}

inline testing::AssertionResult done(const FileOutcome& outcome) {
    if (outcome) return testing::AssertionSuccess();
    return testing::AssertionFailure() << outcome.error;
}

template <class T> testing::AssertionResult done(const FileResult<T>& result) {
    if (result) return testing::AssertionSuccess();
    return testing::AssertionFailure() << result.error;
}

inline PathInfo examined(const fs::path& path) {
    const FileResult<PathInfo> result = examine_path(path);
    EXPECT_TRUE(done(result)) << path;
    return result.value;
}

inline FileIdentity identity_of(const ReadOnlyFile& file) {
    const FileResult<FileIdentity> result = file.identity();
    EXPECT_TRUE(done(result));
    return result.value;
}

inline constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

} // namespace alembra::file_fixtures
