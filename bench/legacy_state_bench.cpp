// Reading the state file of earlier versions at its largest (64 MiB), as the first start of a folder does: the peak
// memory of the process for a wide outbox of nothing, and for one full of gatherings.
//   legacy_state_bench [empty|full]   (each in a process of its own: the peak is the process's)
#include "bench_util.h"
#include "delivery/legacy_state.h"
#include "platform/file_io.h"

#include <sys/resource.h>

#include <cstring>
#include <filesystem>
#include <fstream>

using namespace alembra;

namespace {

double peak_megabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

constexpr std::size_t FILE_BYTES = 64 * 1024 * 1024 - 16;

} // namespace

int main(int argc, char** argv) {
    const bool full = argc > 1 && std::strcmp(argv[1], "full") == 0;
    const auto dir = std::filesystem::temp_directory_path() / "alembra-legacy-state-bench";
    std::filesystem::create_directories(dir);
    const auto file = dir / (full ? "full.json" : "empty.json");
    {
        const std::string entry = full ? R"({"token":")" + std::string(64, 'a') +
                                             R"(","timestamp":"2026-12-15T10:04:00","reagent":"Erba","quantity":3},)"
                                       : std::string("{},");
        std::ofstream out(file, std::ios::binary);
        out << R"({"outbox":[)";
        std::size_t written = 11;
        std::string chunk;
        while (written + entry.size() + 4 < FILE_BYTES) {
            chunk += entry;
            written += entry.size();
            if (chunk.size() > (1 << 20)) {
                out << chunk;
                chunk.clear();
            }
        }
        out << chunk << "{}]}\n";
    }
    const double before = peak_megabytes();
    const auto begin = BenchClock::now();
    const std::optional<std::string> text = read_small_regular_file(file, 64 * 1024 * 1024);
    if (!text) return 1;
    const LegacyState state = parse_legacy_state(*text);
    std::printf("legacy state of %.1f MiB, outbox of %s: %zu gatherings read in %.2f s, peak memory %.1f MB "
                "(%.1f MB before reading)\n",
                static_cast<double>(text->size()) / (1024 * 1024), full ? "gatherings" : "empty objects",
                state.outbox.size(), seconds_since(begin), peak_megabytes(), before);
    std::filesystem::remove_all(dir);
    return 0;
}
