// Takes a folder's lock from a process of its own, for the folder-lock tests.
//   folder_lock_probe try FOLDER    exits 0 when it got the lock, 3 when it is held elsewhere, 4 on failure
//   folder_lock_probe hold FOLDER   takes the lock, creates FOLDER.held to say so, and keeps it until killed
//   ... as-nobody                   (POSIX, run as root) does so as the user nobody, whose home it makes in the
//                                   working folder; exits 5 when it cannot
#include "platform/folder_lock.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace alembra;

int main(int argc, char** argv) {
    if (argc != 3 && !(argc == 4 && std::string_view(argv[3]) == "as-nobody")) {
        std::cerr << "usage: folder_lock_probe try|hold FOLDER [as-nobody]\n";
        return 2;
    }
    if (argc == 4) {
#ifdef _WIN32
        return 5;
#else
        if (::geteuid() != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) return 5;
        // The user nobody's own places, not those of the test that started it: a home in the working folder.
        const std::string home = std::filesystem::current_path().string() + "/home-of-nobody";
        if (::mkdir(home.c_str(), 0700) != 0) return 5;
        ::unsetenv("XDG_RUNTIME_DIR");
        ::unsetenv("XDG_DATA_HOME");
        ::setenv("HOME", home.c_str(), 1);
#endif
    }
    const std::string_view mode = argv[1];
    FolderLock lock;
    const FolderLock::Attempt attempt = lock.acquire(argv[2]);
    switch (attempt.outcome) {
    case FolderLock::acquired:
        break;
    case FolderLock::held_elsewhere:
        return 3;
    case FolderLock::failed:
        std::cerr << attempt.error << '\n';
        return 4;
    }
    if (mode == "hold") {
        std::ofstream(std::string(argv[2]) + ".held") << "held\n";
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(1));
    }
    return 0;
}
