#include "journal/today_filename.h"
#include "support/temp_dir.h"
#include "tools/local_service.h"
#include "worker/run_event.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace alembra;

extern char** environ;

namespace {

using namespace std::chrono_literals;

// An agent run in a process of its own (tests/support/watcher_process), killed with SIGKILL or ended through its
// standard input.
class AgentProcess {
public:
    AgentProcess(const LocalService& service, const TempDir& journal, const std::filesystem::path& state,
                 const std::filesystem::path& log) {
        std::vector<std::string> args = {WATCHER_PROCESS,         service.url(),  test_ca_pem(), LocalService::TOKEN,
                                         journal.path().string(), state.string(), log.string()};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int in[2];
        if (cloexec_pipe(in) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        const int failed = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        lifeline_ = in[1];
        if (failed) throw std::runtime_error("cannot start the agent process");
    }
    AgentProcess(const AgentProcess&) = delete;
    AgentProcess& operator=(const AgentProcess&) = delete;
    ~AgentProcess() {
        close(lifeline_);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    void kill_hard() {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int lifeline_ = -1;
};

// The lines of the watcher process's event file that tell an event of this kind ("following", "outcome_unknown").
std::vector<std::string> lines_starting(const TempDir& dir, const char* name, const char* kind) {
    const std::string start = std::string(kind) + " ";
    std::vector<std::string> lines;
    std::istringstream in(dir.read(name));
    for (std::string line; std::getline(in, line);)
        if (line.rfind(start, 0) == 0) lines.push_back(line);
    return lines;
}

template <class Pred> bool eventually(Pred pred, std::chrono::seconds timeout = 20s) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Killed in the middle of a burst and started again: every gathering arrives once, except the one that was on
// its way when the process died, which is never sent again and is reported once.
TEST(CrashRecovery, KilledInABurstNothingArrivesTwiceAndTheUnknownOneIsReported) {
    // All but microseconds of the time is spent with a gathering on its way, stored but not yet answered.
    LocalService service({"--submit-delay-ms", "100"});
    TempDir journal, work;
    const std::string day = today_filename();
    journal.append(day, "");
    const auto state = work / "agent_state.json";
    constexpr int BURST = 40;
    {
        AgentProcess agent(service, journal, state, work / "first.log");
        ASSERT_TRUE(eventually([&] { return !lines_starting(work, "first.log", "following").empty(); }));
        std::string burst;
        for (int i = 1; i <= BURST; ++i)
            burst += "[12/15/2026 10:04]  Sistema: Hai raccolto : 1 Erba " + std::to_string(i) + "\n";
        journal.append(day, burst);
        ASSERT_TRUE(eventually([&] { return service.received().size() >= 10; }));
        agent.kill_hard();
    }
    const std::size_t before_restart = service.received().size();
    ASSERT_LT(before_restart, static_cast<std::size_t>(BURST));

    AgentProcess agent(service, journal, state, work / "second.log");
    ASSERT_TRUE(eventually([&] { return service.received().size() >= BURST - 1; }));
    std::this_thread::sleep_for(300ms);

    std::multiset<std::string> received;
    for (const auto& event : service.received())
        received.insert(event["reagent"].get<std::string>());
    const std::vector<std::string> unknown = lines_starting(work, "second.log", "outcome_unknown");
    ASSERT_EQ(unknown.size(), 1u);
    for (int i = 1; i <= BURST; ++i) {
        const std::string name = "Erba " + std::to_string(i);
        const bool reported = unknown[0].size() > name.size() &&
                              unknown[0].compare(unknown[0].size() - name.size(), name.size(), name) == 0;
        EXPECT_LE(received.count(name), 1u) << name; // never twice
        if (!reported) {
            EXPECT_EQ(received.count(name), 1u) << name; // never lost, but the one on its way
        }
    }
}

} // namespace
