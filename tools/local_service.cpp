/*
 * Starts the collect service as a child process, learns its address from the first line it prints,
 * and ends it when the handle is destroyed. The constructor sets pid_ and lifeline_, and the
 * destructor uses them to close the pipe, send SIGTERM and wait for the child. Unless the caller
 * names an events file, it lives in a temporary directory that is removed with the handle.
 */
#include "local_service.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace alembra {

int cloexec_pipe(int fds[2]) {
#ifdef __linux__
    return ::pipe2(fds, O_CLOEXEC);
#else
    if (::pipe(fds) != 0) return -1;
    for (int i = 0; i < 2; ++i)
        ::fcntl(fds[i], F_SETFD, FD_CLOEXEC);
    return 0;
#endif
}

LocalService::LocalService(std::vector<std::string> extra, std::string events_file)
    : events_file_(std::move(events_file)) {
    if (events_file_.empty()) {
        char pattern[] = "/tmp/alembra-service-XXXXXX";
        own_events_dir_ = mkdtemp(pattern);
        events_file_ = own_events_dir_ + "/events.jsonl";
    }
    std::vector<std::string> args = {COLLECT_SERVICE_PATH, "--token",         TOKEN,           "--cert",
                                     TEST_SERVER_CERT,     "--key",           TEST_SERVER_KEY, "--events",
                                     events_file_,         "--stdin-lifeline"};
    // Last, so that a switch in extra overrides the same switch above.
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    // These pointers lead into args, which must not change before the spawn.
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // Its standard output tells us its address; its standard input is a lifeline that closes when we end,
    // however we end, so that a crashed test never leaves a service behind.
    int out[2], in[2];
    if (cloexec_pipe(out) != 0 || cloexec_pipe(in) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 leaves close-on-exec off on the copy, so the child keeps just these two pipe ends.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    const int failed = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While our copy of the writing end is open, the read below would not see the end of a child
    // that died early.
    close(out[1]);
    close(in[0]);
    lifeline_ = in[1];
    if (failed) throw std::runtime_error("cannot start the local collect service");

    std::string first_line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n')
        first_line += c;
    close(out[0]);
    const auto at = first_line.find("https://");
    if (at == std::string::npos) throw std::runtime_error("the local collect service did not start: " + first_line);
    url_ = first_line.substr(at);
}

LocalService::~LocalService() {
    if (lifeline_ >= 0) close(lifeline_);
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    // After the wait, when the child no longer writes there.
    if (!own_events_dir_.empty()) std::filesystem::remove_all(own_events_dir_);
}

} // namespace alembra
