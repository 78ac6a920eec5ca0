// Takes a lock from a process of its own, for the folder-lock tests.
//   folder_lock_probe try LOCK_FILE    exits 0 when it got the lock, 3 when it is held elsewhere, 4 on failure
//   folder_lock_probe hold LOCK_FILE   takes the lock, creates LOCK_FILE.held to say so, and keeps it until killed
//   ... as-nobody                      (POSIX, run as root) does so as the user nobody; exits 5 when it cannot
#include "platform/folder_lock.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>

#ifndef _WIN32
#include <unistd.h>
#endif

using namespace alembra;

int main(int argc, char** argv) {
    if (argc != 3 && !(argc == 4 && std::string_view(argv[3]) == "as-nobody")) {
        std::cerr << "usage: folder_lock_probe try|hold LOCK_FILE [as-nobody]\n";
        return 2;
    }
    if (argc == 4) {
#ifdef _WIN32
        return 5;
#else
        if (::geteuid() != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) return 5;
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
        std::cerr << attempt.failure.error << '\n';
        return 4;
    }
    if (mode == "hold") {
        std::ofstream(std::string(argv[2]) + ".held") << "held\n";
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(1));
    }
    return 0;
}
