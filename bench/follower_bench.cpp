// The follower on its own, with a sink that only counts: (1) reading a 1,000,000-line day's file from its start, as a
// file written while the agent was closed is read, in MB/s; (2) the CPU it takes while idle in a folder of a year of
// day files; (3) how long a start takes to follow today's file in a folder of 10,000 day files, beside one of a few.
// usage: follower_bench [IDLE_SECONDS=30]
#include "bench_util.h"
#include "journal/journal_follower.h"
#include "journal/reagent_line.h"
#include "journal/today_filename.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

using namespace alembra;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* TODAY = "2026_12_15_journal.txt";

class CountingSink : public FollowerSink {
public:
    std::atomic<std::size_t> lines{0}, gatherings{0};
    std::atomic<bool> following{false}, running{true};
    bool line(std::string_view text) override {
        lines.fetch_add(1, std::memory_order_relaxed);
        if (recognise_line(text).kind == LineRecognition::gathering) gatherings.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    bool overlong() override { return true; }
    void notice(FollowerNotice notice) override {
        if (notice.kind == FollowerNotice::following) following = true;
    }
    void idle_for(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
    bool active() const override { return running; }
};

// A follower on its own thread, stopped when this goes.
class FollowerRun {
public:
    FollowerRun(const fs::path& folder, std::vector<FilePosition> saved)
        : follower_(
              folder, [] { return std::string(TODAY); }, FollowerTimings{}, std::move(saved), sink),
          thread_([this] { follower_.follow(); }) {}
    ~FollowerRun() {
        sink.running = false;
        thread_.join();
    }
    CountingSink sink;

private:
    JournalFollower follower_;
    std::thread thread_;
};

void write_journal(const fs::path& path, std::size_t lines) {
    std::ofstream out(path, std::ios::binary);
    for (std::size_t i = 0; i < lines; ++i) {
        out << "[12/15/2026 " << (10 + i % 10) << ":" << (10 + i % 50) << "]  ";
        if (i % 10 == 0)
            out << "Sistema: Hai raccolto : " << (1 + i % 9) << " Erba Lucente";
        else
            out << "Sistema: Il vento soffia tra gli alberi del bosco antico.";
        out << '\n';
    }
}

// The day files of `count` days before TODAY, each a few lines long.
void write_days(const fs::path& folder, int count) {
    std::tm date{};
    date.tm_year = 2026 - 1900;
    date.tm_mon = 11;
    date.tm_mday = 15;
    for (int i = 0; i < count; ++i) {
        --date.tm_mday;
        std::mktime(&date); // normalised into the month before, the year before
        std::ofstream(folder / journal_filename(date), std::ios::binary)
            << "[12/15/2026 10:04]  Sistema: Hai raccolto : 1 Erba Lucente\n";
    }
}

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void bench_reading(const fs::path& folder) {
    fs::create_directories(folder);
    const fs::path earlier = folder / "2026_12_14_journal.txt";
    std::ofstream(earlier, std::ios::binary) << "seen\n";
    write_journal(folder / TODAY, 1000000);
    const double megabytes = static_cast<double>(fs::file_size(folder / TODAY)) / 1e6;
    double best = 1e9;
    std::size_t lines = 0;
    for (int round = 0; round < 5; ++round) {
        // An earlier run stopped in yesterday's file: today's, not known, is read from its start.
        const FilePosition saved{"2026_12_14_journal.txt", examine_path(earlier).value.identity, 5};
        const auto begin = BenchClock::now();
        FollowerRun run(folder, {saved});
        while (run.sink.lines < 1000000 && seconds_since(begin) < 60)
            std::this_thread::sleep_for(1ms);
        best = std::min(best, seconds_since(begin));
        lines = run.sink.lines;
    }
    std::printf("(1) a day's file of %zu lines, %.1f MB, read from its start: %.0f MB/s\n", lines, megabytes,
                megabytes / best);
    std::fflush(stdout);
    fs::remove_all(folder);
}

void bench_idle(const fs::path& folder, double seconds) {
    fs::create_directories(folder);
    write_days(folder, 365);
    std::ofstream(folder / TODAY).flush();
    FollowerRun run(folder, {});
    while (!run.sink.following)
        std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(2s); // the first listing and its look at every file are done
    const double cpu_before = cpu_seconds();
    const auto begin = BenchClock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double share = (cpu_seconds() - cpu_before) / seconds_since(begin);
    std::printf("(2) idle for %.0f s with 365 day files in the folder: %.3f %% of a core\n", seconds, share * 100);
    std::fflush(stdout);
    fs::remove_all(folder);
}

// From the start of a run to the first line read of today's file, appended as the run starts, with many or few day
// files beside it and the positions of the latest 32 saved, as a start after a day of play finds them: the first
// listing, its look at every file and the saved positions' checks come before it.
double seconds_to_first_line(const fs::path& folder, int days) {
    fs::create_directories(folder);
    write_days(folder, days);
    std::ofstream(folder / TODAY) << "[12/15/2026 10:04]  Sistema: Hai raccolto : 1 Erba Lucente\n";
    std::vector<std::pair<std::string, FileIdentity>> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files.emplace_back(entry.path().filename().string(), examine_path(entry.path()).value.identity);
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<FilePosition> saved;
    for (std::size_t i = files.size() > 32 ? files.size() - 32 : 0; i < files.size(); ++i)
        saved.push_back(FilePosition{files[i].first, files[i].second, fs::file_size(folder / files[i].first)});
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        const auto begin = BenchClock::now();
        FollowerRun run(folder, saved);
        std::ofstream(folder / TODAY, std::ios::app) << "[12/15/2026 10:05]  Sistema: Hai raccolto : 1 Erba\n";
        while (run.sink.lines == 0 && seconds_since(begin) < 60)
            std::this_thread::sleep_for(100us);
        best = std::min(best, seconds_since(begin));
        for (auto& [name, identity] : files) // the same again next round
            if (name == TODAY) identity = examine_path(folder / TODAY).value.identity;
        saved.back().offset = fs::file_size(folder / TODAY);
    }
    fs::remove_all(folder);
    return best;
}

} // namespace

int main(int argc, char** argv) {
    const double idle_seconds = argc > 1 ? std::atof(argv[1]) : 30.0;
    const fs::path dir = fs::temp_directory_path() / ("alembra-follower-bench-" + std::to_string(::getpid()));
    bench_reading(dir / "reading");
    bench_idle(dir / "idle", idle_seconds);
    const double few = seconds_to_first_line(dir / "few", 3), many = seconds_to_first_line(dir / "many", 10000);
    std::printf("(3) start to the first line read: %.3f s with 3 other day files, %.3f s with 10,000\n", few, many);
    fs::remove_all(dir);
    return 0;
}
