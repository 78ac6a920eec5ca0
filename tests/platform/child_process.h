#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace alembra {

// Another program started by a test, in a working folder of the test's choosing; killed when destroyed.
class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { kill(); }

    // args: plain ASCII words without spaces or quotes. False when the program could not be started.
    bool start(const std::filesystem::path& program, const std::vector<std::string>& args,
               const std::filesystem::path& working_folder);
    // The exit code, or -1 when it did not end within a minute (it is killed then).
    int wait();
    // Ends it at once, as a crash or the task manager would, and waits until it is gone.
    void kill();

private:
#ifdef _WIN32
    void* process_ = nullptr;
#else
    int pid_ = -1;
#endif
};

// The running test program's own file.
std::filesystem::path current_executable();

} // namespace alembra
