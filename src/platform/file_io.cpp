#include "platform/file_io.h"

#include <algorithm>
#include <memory>

namespace alembra {

namespace {
constexpr std::size_t LARGEST_CHUNK = 1 << 20;
} // namespace

std::optional<std::string> read_small_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
    // Opening refuses what is not a regular file without waiting on it, and what is read is what was opened.
    ReadOnlyFile file;
    if (!file.open(path)) return std::nullopt;
    const FileResult<std::uint64_t> size = file.size();
    if (!size || size.value > max_bytes) return std::nullopt;

    // Read up to one byte more than allowed, so a file that grew meanwhile is caught too.
    const std::size_t chunk = std::min<std::size_t>(max_bytes + 1, LARGEST_CHUNK);
    const auto buffer = std::make_unique<char[]>(chunk);
    std::string content;
    const ChunkedRead read = read_in_chunks(file, buffer.get(), chunk, [&](std::string_view got) {
        content.append(got);
        return content.size() <= max_bytes;
    });
    if (read.ended != ChunkedRead::at_end) return std::nullopt;
    return content;
}

// Closing and asking whether open are the same on every system: the handle does it.
void ReadOnlyFile::close() {
    file_.reset();
}

bool ReadOnlyFile::is_open() const {
    return file_.valid();
}

void AppendOnlyFile::close() {
    file_.reset();
}

bool AppendOnlyFile::is_open() const {
    return file_.valid();
}

} // namespace alembra
