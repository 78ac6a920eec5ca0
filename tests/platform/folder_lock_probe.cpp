// Takes a folder's lock from a process of its own, for the folder-lock tests.
//   folder_lock_probe try FOLDER    exits 0 when it got the lock, 3 when it is held elsewhere, 4 on failure
//   folder_lock_probe hold FOLDER   takes the lock, creates FOLDER.held to say so, and keeps it until killed
#include "platform/platform.h"

#include <chrono>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>

using namespace alembra;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: folder_lock_probe try|hold FOLDER\n";
        return 2;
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
