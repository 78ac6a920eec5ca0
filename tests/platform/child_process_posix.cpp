/*
 * Starts a program with fork and execv, polls waitpid for its exit code and ends it with SIGKILL.
 * A positive pid_ means a child that is not yet reaped; wait and kill set it to -1 after reaping,
 * so a later call cannot hit a reused process number.
 */
#include "child_process.h"
#include "platform/program_paths.h"

#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace alembra {

bool ChildProcess::start(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const std::filesystem::path& working_folder) {
    kill();
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers in argv lead into words, so words must not grow from here on.
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string folder = working_folder.string();

    pid_ = fork();
    if (pid_ == 0) {
        // When chdir or execv fails, start still returns true and wait reports 127.
        if (chdir(folder.c_str()) == 0) execv(argv[0], argv.data());
        _exit(127);
    }
    return pid_ > 0;
}

int ChildProcess::wait() {
    if (pid_ <= 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill();
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ChildProcess::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

std::filesystem::path current_executable() {
    return executable_path();
}

} // namespace alembra
