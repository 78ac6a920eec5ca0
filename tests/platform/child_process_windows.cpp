/*
 * Starts, awaits and kills another program through its process handle. process_ is set only while
 * a started program is still to be waited for; wait and kill both close the handle and clear it,
 * so it is closed once. start first kills a program left from an earlier call.
 */
#include "child_process.h"

#include <windows.h>

namespace alembra {

bool ChildProcess::start(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const std::filesystem::path& working_folder) {
    kill();
    std::wstring command_line = L"\"" + program.wstring() + L"\"";
    // Each char is widened by itself, which is right for ASCII alone.
    for (const std::string& arg : args)
        command_line += L" " + std::wstring(arg.begin(), arg.end());

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        working_folder.c_str(), &startup, &info))
        return false;
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    return true;
}

int ChildProcess::wait() {
    if (!process_) return -1;
    if (WaitForSingleObject(process_, 60'000) != WAIT_OBJECT_0) {
        kill();
        return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    CloseHandle(process_);
    process_ = nullptr;
    return static_cast<int>(code);
}

void ChildProcess::kill() {
    if (!process_) return;
    TerminateProcess(process_, 9);
    WaitForSingleObject(process_, INFINITE);
    CloseHandle(process_);
    process_ = nullptr;
}

std::filesystem::path current_executable() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        // A path that does not fit is cut and the returned length equals the buffer's size, so the
        // buffer doubles, 260 to 520 and on, until there is room to spare.
        if (length < buffer.size()) return std::filesystem::path(buffer.substr(0, length));
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace alembra
