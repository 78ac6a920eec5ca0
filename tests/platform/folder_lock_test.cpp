// One program at a time per journal folder: within a process, across processes, and against another user.
#include "child_process.h"
#include "platform/folder_lock.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace alembra;

namespace fs = std::filesystem;

TEST(FolderLock, OneHolderPerFolderWhateverThePath) {
    TempDir dir;
    const fs::path folder = dir / "JournalLogs";
    fs::create_directories(folder / "sub");

    FolderLock first;
    ASSERT_EQ(first.acquire(folder).outcome, FolderLock::acquired);
    EXPECT_TRUE(first.held());

    const fs::path spellings[] = {folder, folder / "", folder / "sub" / "..", folder / "."};
    for (const fs::path& spelling : spellings) {
        SCOPED_TRACE(spelling.string());
        FolderLock second;
        EXPECT_EQ(second.acquire(spelling).outcome, FolderLock::held_elsewhere);
        EXPECT_FALSE(second.held());
    }
    FolderLock other_folder;
    EXPECT_EQ(other_folder.acquire(folder / "sub").outcome, FolderLock::acquired);

    FolderLock moved = std::move(first);
    EXPECT_TRUE(moved.held());
    EXPECT_FALSE(first.held());
    moved.release();
    EXPECT_FALSE(moved.held());
    FolderLock after;
    EXPECT_EQ(after.acquire(folder).outcome, FolderLock::acquired);
}

TEST(FolderLock, AFolderThatIsNotThereFails) {
    TempDir dir;
    FolderLock lock;
    const FolderLock::Attempt attempt = lock.acquire(dir / "no-folder");
    EXPECT_EQ(attempt.outcome, FolderLock::failed);
    EXPECT_FALSE(attempt.error.empty());
    EXPECT_FALSE(lock.held());
}

TEST(FolderLock, ReachesOtherProcessesAndDiesWithItsHolder) {
    TempDir dir;
    fs::create_directory(dir / "JournalLogs");
    const fs::path self = current_executable();
    fs::path probe = self.parent_path() / "folder_lock_probe";
    probe += self.extension(); // .exe on Windows
    ASSERT_TRUE(fs::exists(probe)) << probe;

    {
        FolderLock mine;
        ASSERT_EQ(mine.acquire(dir / "JournalLogs").outcome, FolderLock::acquired);
        ChildProcess other;
        ASSERT_TRUE(other.start(probe, {"try", "JournalLogs"}, dir.path()));
        EXPECT_EQ(other.wait(), 3) << "another process took a folder this one holds";
    }
    {
        ChildProcess other;
        ASSERT_TRUE(other.start(probe, {"try", "JournalLogs"}, dir.path()));
        EXPECT_EQ(other.wait(), 0) << "the folder stayed locked after its holder let go";
    }

    ChildProcess holder;
    ASSERT_TRUE(holder.start(probe, {"hold", "JournalLogs"}, dir.path()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(dir / "JournalLogs.held") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(dir / "JournalLogs.held")) << "the holder never took the lock";

    FolderLock mine;
    EXPECT_EQ(mine.acquire(dir / "JournalLogs").outcome, FolderLock::held_elsewhere);
    holder.kill();
    EXPECT_EQ(mine.acquire(dir / "JournalLogs").outcome, FolderLock::acquired)
        << "a killed process left the folder locked";
}

#ifndef _WIN32
// Another user of the machine following a folder of the same name, or making the places where this user's lock
// would go first: the player's own program still takes the folder.
TEST(FolderLock, AnotherUserNeitherHoldsNorBlocksIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run a process as the user nobody";
    for (fs::path way = fs::temp_directory_path(); !way.empty() && way != way.root_path(); way = way.parent_path())
        if ((fs::status(way).permissions() & fs::perms::others_exec) == fs::perms::none)
            GTEST_SKIP() << "the user nobody cannot reach the temporary folder: " << way << " is closed to others";
    TempDir dir;
    // The user nobody writes JournalLogs.held and makes a home here; each one's entries kept their own, as in /tmp.
    fs::permissions(dir.path(), fs::perms::all | fs::perms::sticky_bit);
    fs::create_directory(dir / "JournalLogs");
    const fs::path probe = current_executable().parent_path() / "folder_lock_probe";

    ChildProcess nobody;
    ASSERT_TRUE(nobody.start(probe, {"hold", "JournalLogs", "as-nobody"}, dir.path()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(dir / "JournalLogs.held") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(dir / "JournalLogs.held")) << "the user nobody never took the lock";
    FolderLock mine;
    EXPECT_EQ(mine.acquire(dir / "JournalLogs").outcome, FolderLock::acquired);
    nobody.kill();

    // The user's lock folder made first by another user, as a folder or as a link to a folder of theirs.
    const std::string own_folder = "alembra-agent-" + std::to_string(::geteuid());
    const std::function<void(const fs::path&)> plants[] = {
        [&](const fs::path& home) { fs::create_directory(home / own_folder); },
        [&](const fs::path& home) { fs::create_directory_symlink(home / "theirs", home / own_folder); },
    };
    for (const auto& plant : plants) {
        TempDir home;
        fs::create_directory(home / "theirs");
        plant(home.path());
        ASSERT_EQ(::lchown((home / own_folder).c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chown((home / "theirs").c_str(), 65534, 65534), 0);
        FolderLock lock;
        const FolderLock::Attempt attempt = lock.acquire(dir / "JournalLogs", home.path());
        EXPECT_EQ(attempt.outcome, FolderLock::failed) << "a folder of another user's was taken for the lock";
        EXPECT_FALSE(attempt.error.empty());
        EXPECT_TRUE(fs::is_empty(home / "theirs")) << "a file was made where another user's link points";
    }

    // The user's own lock folder: private, its lock files too.
    TempDir home;
    FolderLock lock;
    ASSERT_EQ(lock.acquire(dir / "JournalLogs", home.path()).outcome, FolderLock::acquired);
    EXPECT_EQ(fs::status(home / own_folder).permissions(), fs::perms::owner_all);
    for (const auto& entry : fs::directory_iterator(home / own_folder))
        EXPECT_EQ(entry.symlink_status().permissions(), fs::perms::owner_read | fs::perms::owner_write);
    FolderLock again;
    EXPECT_EQ(again.acquire(dir / "JournalLogs", home.path()).outcome, FolderLock::held_elsewhere);
}
#endif
