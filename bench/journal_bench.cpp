// The journal side: (1) reading and matching a large journal, in MB/s, beside Python's re on the same file;
// (2) the time from a gathering's append to the service's receipt while the watcher polls for real;
// (3) a burst of gatherings appended at once, in events/s.
#include "bench_util.h"
#include "collect/curl_handle.h"
#include "delivery/delivery_store.h"
#include "delivery/sha256.h"
#include "journal/line_splitter.h"
#include "journal/reagent_line.h"
#include "platform/durable_files.h"
#include "platform/file_io.h"
#include "tools/local_service.h"
#include "worker/journal_watcher.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>

using namespace alembra;

namespace {

using namespace std::chrono_literals;

// Counts what a LineSplitter hands over. The counters are plain integers because bench_matcher
// feeds the splitter and reads them on one thread, and assigning a new object resets them.
class CountingSink : public LineSink {
public:
    std::size_t lines = 0, gatherings = 0;
    bool line(std::string_view text) override {
        ++lines;
        // The comparison adds 1 for a gathering and 0 for any other kind of line.
        gatherings += recognise_line(text).kind == LineRecognition::gathering;
        return true;
    }
    bool overlong() override { return true; }
};

// Discards what a watcher reports, so no printing is timed. A stop requested through it does
// nothing: each benchmark ends its watcher through the active flag.
class QuietReporter : public RunReporter {
public:
    void report(RunEvent) override {}
    void request_stop() override {}
};

// Wall-clock time, because bench_delivery subtracts it from the received_us values of the service;
// a steady clock has no epoch in common with them.
std::uint64_t micros_now() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Writes a journal in which every tenth line is a gathering: 1,000,000 lines hold 100,000. The
// fixed seed gives the same text in each run, so figures can be compared between runs.
void write_journal(const std::filesystem::path& path, std::size_t lines) {
    static const char* const chatter[] = {
        "Sistema: Il vento soffia tra gli alberi del bosco antico.",
        "Lyra [Gilda]: qualcuno ha visto il mercante di pozioni?",
        "Sistema: Hai ottenuto 12 punti esperienza in Alchimia.",
        "Sistema: La tua borsa e' quasi piena, libera spazio.",
    };
    static const char* const reagents[] = {"Erba Lucente", "Radice di Mandragora", "Fungo Azzurro", "Petalo Nero"};
    std::ofstream out(path, std::ios::binary);
    std::mt19937 random(7);
    for (std::size_t i = 0; i < lines; ++i) {
        out << "[12/15/2026 " << (10 + i % 10) << ":" << (10 + i % 50) << "]  ";
        if (i % 10 == 0)
            out << "Sistema: Hai raccolto : " << (1 + random() % 9) << ' ' << reagents[random() % 4];
        else
            out << chatter[random() % 4];
        out << '\n';
    }
}

void bench_matcher(const std::filesystem::path& dir) {
    const auto path = dir / "big_journal.txt";
    write_journal(path, 1000000);
    const double megabytes = static_cast<double>(std::filesystem::file_size(path)) / 1e6;

    // Keeps the shortest of five passes, the one least disturbed by other work on the machine.
    double best = 1e9;
    CountingSink sink;
    auto buffer = std::make_unique<char[]>(64 * 1024);
    for (int round = 0; round < 5; ++round) {
        // Without this reset the counts printed below would add up all five passes.
        sink = CountingSink{};
        ReadOnlyFile file;
        LineSplitter splitter;
        const auto begin = BenchClock::now();
        if (!file.open(path)) break;
        // The blocks are cut at 64 KiB wherever that falls, so a line may begin in one feed and
        // end in the next; the splitter therefore has to live for the whole pass. A failed read
        // ends the loop as the end of the file does.
        for (FileResult<std::size_t> got; (got = file.read(buffer.get(), 64 * 1024)) && got.value > 0;)
            splitter.feed(std::string_view(buffer.get(), got.value), sink);
        best = std::min(best, seconds_since(begin));
    }
    std::printf("(1) journal of %zu lines, %.1f MB, %zu gatherings\n", sink.lines, megabytes, sink.gatherings);
    std::printf("    reader + matcher (this program): %8.0f MB/s\n", megabytes / best);
    // The Python process writes to the same output; text still in this process's buffer would
    // otherwise appear after its lines.
    std::fflush(stdout);
    // PYTHON_REFERENCE must be a macro holding a string literal, since it is joined to its
    // neighbours at compile time.
    const std::string python = "python3 " PYTHON_REFERENCE " " + path.string();
    if (std::system(python.c_str()) != 0) std::printf("    (python3 reference could not run)\n");
    std::filesystem::remove(path);
}

// Appends one gathering at a time, notes when, and pairs each receipt with its append by the
// reagent's name.
void bench_delivery(const std::filesystem::path& dir, double seconds) {
    LocalService service({"--stamp"});
    auto active = std::make_shared<RunFlag>(true);
    const std::string today = today_filename();
    std::ofstream(dir / today).flush();
    JournalWatcher watcher(LocalService::TOKEN, dir, active, std::make_shared<QuietReporter>(),
                           WatcherOptions{{service.url(), test_ca_pem()}, {}});
    // _run keeps its thread until the watcher ends, while this thread plays the game's part. The
    // lambda refers to the local watcher, so the thread must be joined before the function
    // returns.
    std::thread worker([&] { watcher._run(); });
    std::this_thread::sleep_for(500ms); // check done, following

    std::map<std::string, std::uint64_t> appended;
    // Ten gatherings a second, matching the 100 ms pause below: 30 seconds give 300.
    const int count = static_cast<int>(seconds * 10);
    for (int i = 0; i < count; ++i) {
        // The number makes each name unique; a repeated name would overwrite the earlier append
        // time in the map.
        const std::string name = "Erba " + std::to_string(i);
        std::ofstream out(dir / today, std::ios::app | std::ios::binary);
        out << "[12/15/2026 10:04]  Sistema: Hai raccolto : 1 " << name << '\n';
        // Closing hands the line to the system before the time is taken, so the latency starts
        // when the watcher can see the line, not while it sits in the stream's buffer.
        out.close();
        appended[name] = micros_now();
        std::this_thread::sleep_for(100ms);
    }
    // Gives the last gatherings about two seconds to arrive (100 waits of 20 ms); what is still
    // absent then is left out of the latencies and shows in the received count.
    for (int i = 0; i < 100 && service.stats()["events"].get<int>() < count; ++i)
        std::this_thread::sleep_for(20ms);

    std::vector<double> latencies;
    for (const auto& event : service.received()) {
        const auto found = appended.find(event["reagent"].get<std::string>());
        if (found != appended.end())
            latencies.push_back((event["received_us"].get<double>() - static_cast<double>(found->second)) / 1e6);
    }
    std::printf("(2) append-to-receipt over %d gatherings, one every 100 ms, 0.3 s poll: median %.3f s, max %.3f s"
                " (%zu received)\n",
                count, median(latencies), latencies.empty() ? 0 : *std::max_element(latencies.begin(), latencies.end()),
                latencies.size());

    // The flag goes down before the join, which waits for _run to return; in the other order
    // nothing would end the wait.
    active->store(false);
    worker.join();
}

// A burst appended at once, delivered by a watcher whose delivery state is kept in store.
void bench_burst(const std::filesystem::path& dir, std::shared_ptr<DeliveryStore> store, const char* label) {
    LocalService service;
    auto active = std::make_shared<RunFlag>(true);
    const std::string today = today_filename();
    // The folder is shared with the benchmarks before this one, whose gatherings are still in
    // today's file. The burst starts from an empty one.
    std::filesystem::remove(dir / today);
    std::ofstream(dir / today).flush();
    WatcherOptions options{{service.url(), test_ca_pem()}, {}};
    options.store = std::move(store);
    JournalWatcher watcher(LocalService::TOKEN, dir, active, std::make_shared<QuietReporter>(), std::move(options));
    std::thread worker([&] { watcher._run(); });
    std::this_thread::sleep_for(500ms); // check done, following

    const int burst = 10000;
    std::string lines;
    for (int i = 0; i < burst; ++i)
        lines += "[12/15/2026 10:05]  Sistema: Hai raccolto : 2 Raffica " + std::to_string(i) + "\n";
    const auto begin = BenchClock::now();
    {
        // The stream's own block closes it before the polling starts; otherwise the end of the
        // burst could stay in its buffer and the count would not reach 10,000.
        std::ofstream out(dir / today, std::ios::app | std::ios::binary);
        out << lines;
    }
    int received = 0;
    // After 60 seconds the wait is given up, and the rate is worked out from what did arrive.
    while ((received = service.stats()["events"].get<int>()) < burst && seconds_since(begin) < 60)
        std::this_thread::sleep_for(5ms);
    std::printf("(3) burst of %d gatherings appended at once, %s: %d delivered at %.0f events/s\n", burst, label,
                received, received / seconds_since(begin));
    std::fflush(stdout);

    active->store(false);
    worker.join();
}

// What this process has handed to write() so far (/proc/self/io wchar): the bytes written for the state.
std::uint64_t bytes_written() {
    // The file holds pairs such as "wchar: 123", so the key is read with its colon. The count
    // covers the whole process, including the journal lines a benchmark appends. Where the file
    // cannot be read the result is 0.
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "wchar:") return value;
    return 0;
}

// A day-long outage of a busy player: the service refuses every submission while 21,600 gatherings are read, in
// reads of 100 lines; then it is back and everything that waits is delivered. The state is kept in its file.
void bench_outage(const std::filesystem::path& dir, const std::filesystem::path& state_file) {
    // GATHERINGS must stay a multiple of PER_READ, here 216 batches, or the last batch would
    // append more than GATHERINGS.
    constexpr int GATHERINGS = 21600, PER_READ = 100;
    const std::string today = today_filename();
    std::filesystem::remove(dir / today);
    std::ofstream(dir / today).flush();
    std::filesystem::remove(state_file);
    // Both watchers below share this one store, which is how the gatherings queued in the outage
    // reach the second.
    auto store = std::make_shared<DeliveryStore>(state_file);
    const std::string token_hash = sha256_hex(LocalService::TOKEN);

    const std::uint64_t bytes_before = bytes_written();
    double queue_seconds = 0;
    {
        LocalService refusing({"--refuse-submissions", "1000000"});
        auto active = std::make_shared<RunFlag>(true);
        WatcherOptions options{{refusing.url(), test_ca_pem()}, {}};
        options.timings.first_resend_pause = std::chrono::minutes(10); // no retries in this phase
        options.timings.longest_resend_pause = std::chrono::minutes(10);
        // Each batch waits for the one before to be queued. At a 0.3 s poll, 216 batches could
        // spend about 65 s just waiting, hiding the cost of keeping the state.
        options.timings.idle_poll = 1ms;
        options.store = store;
        JournalWatcher watcher(LocalService::TOKEN, dir, active, std::make_shared<QuietReporter>(), std::move(options));
        std::thread worker([&] { watcher._run(); });
        std::this_thread::sleep_for(500ms);
        const auto begin = BenchClock::now();
        for (int i = 0; i < GATHERINGS; i += PER_READ) {
            std::string lines;
            for (int k = i; k < i + PER_READ; ++k)
                lines += "[12/15/2026 10:05]  Sistema: Hai raccolto : 1 Fuori servizio " + std::to_string(k) + "\n";
            std::ofstream(dir / today, std::ios::app | std::ios::binary) << lines;
            // The total expected so far, not the batch's size: 100 after the first batch, 21,600
            // after the last.
            const auto want = static_cast<std::size_t>(i + PER_READ);
            // The 600 seconds are for all batches together, counted from the first.
            while (store->waiting_count(token_hash) < want && seconds_since(begin) < 600)
                std::this_thread::sleep_for(200us);
        }
        queue_seconds = seconds_since(begin);
        active->store(false);
        // The first watcher has to be finished before the second starts on the same store and
        // journal.
        worker.join();
    }
    const std::uint64_t queue_bytes = bytes_written() - bytes_before;

    LocalService service;
    auto active = std::make_shared<RunFlag>(true);
    WatcherOptions options{{service.url(), test_ca_pem()}, {}};
    options.store = store;
    JournalWatcher watcher(LocalService::TOKEN, dir, active, std::make_shared<QuietReporter>(), std::move(options));
    // Started before the thread, so the drain time includes the watcher's start and its connection
    // check.
    const auto begin = BenchClock::now();
    std::thread worker([&] { watcher._run(); });
    int received = 0;
    while ((received = service.stats()["events"].get<int>()) < GATHERINGS && seconds_since(begin) < 600)
        std::this_thread::sleep_for(5ms);
    const double drain_seconds = seconds_since(begin);
    active->store(false);
    worker.join();
    // What was written since the queueing figure was taken: the total less the part already
    // counted.
    const std::uint64_t drain_bytes = bytes_written() - bytes_before - queue_bytes;
    std::printf("(4) outage of %d gatherings, state in its file: queued in %.1f s writing %.1f MB; drained (%d "
                "delivered) in %.1f s writing %.1f MB; state file %.1f MB at the end\n",
                GATHERINGS, queue_seconds, queue_bytes / 1e6, received, drain_seconds, drain_bytes / 1e6,
                std::filesystem::file_size(state_file) / 1e6);
    std::fflush(stdout);
    std::filesystem::remove(state_file);
}

// A state with this many gatherings waiting, read as a start reads it: the whole file, every record applied.
void bench_state_load(const std::filesystem::path& state_file, std::size_t waiting) {
    // Builds the state directly and writes it in one go, so no watcher or service is needed to get
    // a large file.
    DeliveryState state;
    state.boot = "bench";
    for (std::size_t i = 1; i <= waiting; ++i)
        state.gatherings[i] =
            Gathering{{std::string(64, 'a'), {"2026-12-15T10:04:00", "Erba " + std::to_string(i), 2}}};
    // Numbers run from 1, so the next free one is one past the last: 100,001 for 100,000 waiting.
    state.next_number = waiting + 1;
    if (!replace_file_contents(state_file, state_records(state))) return;
    const double megabytes = static_cast<double>(std::filesystem::file_size(state_file)) / (1024.0 * 1024.0);
    const auto begin = BenchClock::now();
    DeliveryStore store(state_file);
    // Counted inside the timed stretch, so the reading is measured whether the constructor or this
    // first query does it. The 64 letters stand where a token's hash would, and must match those
    // written above.
    const std::size_t counted = store.waiting_count(std::string(64, 'a'));
    std::printf("state load: %zu waiting (%.1f MB) read in %.0f ms\n", counted, megabytes, seconds_since(begin) * 1000);
    std::filesystem::remove(state_file);
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 30.0;
    // Declared first so that it outlives every watcher that uses libcurl.
    CurlGlobal curl;
    const auto dir = std::filesystem::temp_directory_path() / ("alembra-bench-" + std::to_string(micros_now()));
    std::filesystem::create_directories(dir);
    bench_matcher(dir);
    bench_delivery(dir, seconds);
    // The same burst runs twice, without and with a state file; the difference between the two
    // rates is the cost of keeping the file.
    bench_burst(dir, std::make_shared<DeliveryStore>(), "delivery state in memory only");
    // The state file beside the program, as the agent keeps it: on the disk the program lies on.
    const auto state_file = std::filesystem::absolute(argv[0]).parent_path() / "bench_agent_state.json";
    bench_burst(dir, std::make_shared<DeliveryStore>(state_file), "delivery state kept in its file, flushed");
    // This file lies outside dir, so the final remove_all does not reach it.
    std::filesystem::remove(state_file);
    bench_outage(dir, state_file);
    bench_state_load(state_file, 100000);
    std::filesystem::remove_all(dir);
    return 0;
}
