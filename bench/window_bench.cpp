// The window open and listening: (1) CPU and peak memory over a quiet stretch, (2) a burst of gatherings that
// must reach the service and the log, with the event loop's longest stall while it happens.
// (3) typing while much waits, (4) a flood of lines that do not read as gatherings, then one that does.
//   window_bench [QUIET_SECONDS [BURST [FLOOD]]]   defaults 60, 20000 and 300000
#include "app/local_agent_gui.h"
#include "app/theme.h"
#include "bench_util.h"
#include "collect/curl_handle.h"
#include "delivery/delivery_store.h"
#include "delivery/sha256.h"
#include "journal/today_filename.h"
#include "platform/durable_files.h"
#include "tools/local_service.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>

using namespace alembra;

namespace {

// User and system time together, for all threads of the process, so the watcher's work counts as
// well as the window's: 1.5 s and 0.25 s give 1.75.
double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The highest value since the process started, which never falls: the figure printed after the
// burst includes the quiet stretch and the start.
double peak_megabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

struct Stalls {
    double longest = 0; // seconds
    int over_50_ms = 0;
};

// Runs the event loop until done() holds or the time is up; returns the gaps between two 5 ms ticks.
template <class Done> Stalls run_until(Done done, double timeout_seconds) {
    QElapsedTimer since_tick;
    since_tick.start();
    Stalls stalls;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double gap = since_tick.nsecsElapsed() / 1e9;
        stalls.longest = std::max(stalls.longest, gap);
        if (gap > 0.050) ++stalls.over_50_ms;
        since_tick.restart();
    });
    tick.start(5);
    const auto begin = BenchClock::now();
    while (!done() && seconds_since(begin) < timeout_seconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return stalls;
}

} // namespace

int main(int argc, char** argv) {
    const double quiet_seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    std::signal(SIGPIPE, SIG_IGN);
    CurlGlobal curl;
    QApplication qt(argc, argv);
    theme::apply(qt);

    LocalService service;
    const auto dir = std::filesystem::temp_directory_path() / "alembra-window-bench";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const auto journal = dir / today_filename();
    std::ofstream(journal).flush();

    QWidget root;
    AgentOptions options;
    options.endpoint = {service.url(), test_ca_pem()};
    options.state_folder = dir; // the folder's state kept in its file, as the program keeps it
    AgentApp agent(root, options);
    root.show();
    agent.widgets().token_var->setText(LocalService::TOKEN);
    agent.widgets().folder_var->setText(QString::fromStdString(dir.string()));
    agent._start();
    run_until([&] { return agent.widgets().status_lbl->text() == QStringLiteral("In ascolto..."); }, 10);
    run_until([] { return false; }, 1); // settle

    const double cpu_before = cpu_seconds();
    const auto quiet_begin = BenchClock::now();
    QTimer::singleShot(static_cast<int>(quiet_seconds * 1000), &qt, &QCoreApplication::quit);
    qt.exec();
    const double quiet_wall = seconds_since(quiet_begin);
    const double quiet_cpu = cpu_seconds() - cpu_before;
    std::printf("(1) quiet journal, listening, %.0f s: %.3f %% of one core, peak memory %.1f MB\n", quiet_wall,
                100.0 * quiet_cpu / quiet_wall, peak_megabytes());

    const int burst = argc > 2 ? std::atoi(argv[2]) : 20000;
    std::string lines;
    for (int i = 0; i < burst; ++i)
        lines += "[12/15/2026 10:05]  Sistema: Hai raccolto : 2 Raffica " + std::to_string(i) + "\n";
    // Lines added to the log, counted as they come: the log lets its oldest lines go meanwhile.
    QTextDocument& log = *agent.widgets().log_area->document();
    int shown = 0;
    int blocks = log.blockCount();
    QObject::connect(&log, &QTextDocument::blockCountChanged, [&](int count) {
        shown += std::max(0, count - blocks);
        blocks = count;
    });
    const auto begin = BenchClock::now();
    std::ofstream(journal, std::ios::app | std::ios::binary) << lines << std::flush;
    const Stalls stalls = run_until([&] { return shown >= burst; }, std::max(180.0, burst / 1000.0));
    const double elapsed = seconds_since(begin);
    std::printf("(2) burst of %d gatherings: %d in the service and %d in the log in %.2f s, %.0f events/s;"
                " longest event-loop stall %.0f ms, %d over 50 ms; %d lines kept; peak memory %.1f MB\n",
                burst, service.stats()["events"].get<int>(), shown, elapsed, shown / elapsed, stalls.longest * 1000,
                stalls.over_50_ms, log.blockCount() - 1, peak_megabytes());

    // (4) A flood of lines that look like gatherings but carry invalid dates, then one gathering: repeats merge in
    // the log, so the gathering shows at once and memory stays where it was.
    {
        const int flood = argc > 3 ? std::atoi(argv[3]) : 300000;
        std::string invalid;
        for (int i = 0; i < flood; ++i)
            invalid += "[13/45/2026 10:05]  Sistema: Hai raccolto : 2 Erba " + std::to_string(i) + "\n";
        invalid += "[12/15/2026 10:06]  Sistema: Hai raccolto : 1 Dopo la piena\n";
        const int blocks_before = log.blockCount();
        const double memory_before = peak_megabytes();
        const auto flood_begin = BenchClock::now();
        std::ofstream(journal, std::ios::app | std::ios::binary) << invalid << std::flush;
        const Stalls flood_stalls =
            run_until([&] { return log.lastBlock().previous().text().contains(QStringLiteral("Dopo la piena")); }, 120);
        std::printf("(4) %d lines with invalid dates, then a gathering: shown after %.2f s, %d log lines for them; "
                    "longest event-loop stall %.0f ms; peak memory %.1f MB (%.1f MB before)\n",
                    flood, seconds_since(flood_begin), log.blockCount() - blocks_before - 1,
                    flood_stalls.longest * 1000, peak_megabytes(), memory_before);
    }

    agent._stop();
    run_until([] { return false; }, 1);

    // (3) Typing into the token field while 30,000 gatherings wait in the folder's state: the count beside the
    // status is read off the window's thread, once per folder.
    {
        QWidget typing_root;
        AgentOptions typing_options = options;
        typing_options.config_file = dir / "agent_config.json";
        const auto folder = dir / "typing";
        std::filesystem::create_directories(folder);
        const FileResult<PathInfo> examined = examine_path(folder);
        DeliveryState state;
        for (std::size_t i = 1; i <= 30000; ++i)
            state.gatherings[i] = Gathering{{sha256_hex(LocalService::TOKEN), {"2026-12-15T10:04:00", "Erba", 1}}};
        state.next_number = 30001;
        (void)replace_file_contents(state_file_of_folder(dir, examined.value.identity), state_records(state));
        AgentApp typing(typing_root, typing_options);
        typing_root.show();
        typing.widgets().folder_var->setText(QString::fromStdString(folder.string()));
        const QString token = QString::fromLatin1(LocalService::TOKEN);
        int typed = 0;
        QTimer keys;
        QObject::connect(&keys, &QTimer::timeout, [&] {
            if (typed < token.size()) typing.widgets().token_var->setText(token.left(++typed));
        });
        keys.start(20);
        const auto typing_begin = BenchClock::now();
        const double typing_stall =
            run_until([&] { return typing.widgets().queue_lbl->text() == QStringLiteral("30000 in coda"); }, 30)
                .longest;
        std::printf("(3) typing the token with 30,000 waiting: count shown after %.0f ms, longest event-loop stall "
                    "%.0f ms\n",
                    seconds_since(typing_begin) * 1000, typing_stall * 1000);
    }

    std::filesystem::remove_all(dir);
    return 0;
}
