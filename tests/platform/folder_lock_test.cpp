// One program at a time per journal folder: within a process, across processes, and against another user.
#include "child_process.h"
#include "platform/folder_lock.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace alembra;

namespace fs = std::filesystem;

namespace {

fs::path probe_program() {
    const fs::path self = current_executable();
    fs::path probe = self.parent_path() / "folder_lock_probe";
    probe += self.extension(); // .exe on Windows
    return probe;
}

bool wait_for_file(const fs::path& file) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(file) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return fs::exists(file);
}

} // namespace

TEST(FolderLock, OneHolderPerLockFile) {
    TempDir dir;
    const fs::path lock_file = dir / "agent_state-1-2.json.lock";

    FolderLock first;
    ASSERT_EQ(first.acquire(lock_file).outcome, FolderLock::acquired);
    EXPECT_TRUE(first.held());
    FolderLock second;
    EXPECT_EQ(second.acquire(lock_file).outcome, FolderLock::held_elsewhere);
    EXPECT_FALSE(second.held());
    FolderLock other_folder;
    EXPECT_EQ(other_folder.acquire(dir / "agent_state-1-3.json.lock").outcome, FolderLock::acquired);

    FolderLock moved = std::move(first);
    EXPECT_TRUE(moved.held());
    EXPECT_FALSE(first.held());
    moved.release();
    EXPECT_FALSE(moved.held());
    FolderLock after;
    EXPECT_EQ(after.acquire(lock_file).outcome, FolderLock::acquired);
}

TEST(FolderLock, AFolderThatIsNotThereFails) {
    TempDir dir;
    FolderLock lock;
    const FolderLock::Attempt attempt = lock.acquire(dir / "no-folder" / "agent_state-1-2.json.lock");
    EXPECT_EQ(attempt.outcome, FolderLock::failed);
    EXPECT_FALSE(attempt.failure.error.empty());
    EXPECT_FALSE(lock.held());
}

TEST(FolderLock, ReachesOtherProcessesAndDiesWithItsHolder) {
    TempDir dir;
    const fs::path probe = probe_program();
    ASSERT_TRUE(fs::exists(probe)) << probe;
    const fs::path lock_file = dir / "agent_state-1-2.json.lock";

    {
        FolderLock mine;
        ASSERT_EQ(mine.acquire(lock_file).outcome, FolderLock::acquired);
        ChildProcess other;
        ASSERT_TRUE(other.start(probe, {"try", "agent_state-1-2.json.lock"}, dir.path()));
        EXPECT_EQ(other.wait(), 3) << "another process took a folder this one holds";
    }
    {
        ChildProcess other;
        ASSERT_TRUE(other.start(probe, {"try", "agent_state-1-2.json.lock"}, dir.path()));
        EXPECT_EQ(other.wait(), 0) << "the folder stayed locked after its holder let go";
    }

    ChildProcess holder;
    ASSERT_TRUE(holder.start(probe, {"hold", "agent_state-1-2.json.lock"}, dir.path()));
    ASSERT_TRUE(wait_for_file(dir / "agent_state-1-2.json.lock.held")) << "the holder never took the lock";
    FolderLock mine;
    EXPECT_EQ(mine.acquire(lock_file).outcome, FolderLock::held_elsewhere);
    holder.kill();
    EXPECT_EQ(mine.acquire(lock_file).outcome, FolderLock::acquired) << "a killed process left the folder locked";
}

#ifndef _WIN32
// The lock file is the user's alone: anyone who may open a file may lock it, and so keep the player out.
TEST(FolderLock, TheLockFileIsTheUsersAlone) {
    TempDir dir;
    const fs::path lock_file = dir / "agent_state-1-2.json.lock";
    {
        FolderLock lock;
        ASSERT_EQ(lock.acquire(lock_file).outcome, FolderLock::acquired);
        EXPECT_EQ(fs::symlink_status(lock_file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    }
    // One an older version left readable by others is made private again.
    fs::permissions(lock_file,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    FolderLock lock;
    ASSERT_EQ(lock.acquire(lock_file).outcome, FolderLock::acquired);
    EXPECT_EQ(fs::symlink_status(lock_file).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    // A link in its place is refused, and where it points is left as it is.
    fs::create_symlink(dir / "elsewhere", dir / "linked.lock");
    FolderLock linked;
    const FolderLock::Attempt attempt = linked.acquire(dir / "linked.lock");
    EXPECT_EQ(attempt.outcome, FolderLock::failed);
    EXPECT_EQ(attempt.failure.refusal, FileRefusal::link);
    EXPECT_EQ(attempt.failure.refused, (dir / "linked.lock").string());
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));
}

// Another user of the machine can neither take the player's lock nor, with a lock file of theirs in its place,
// have the player go on without one.
TEST(FolderLock, AnotherUserNeitherHoldsNorBlocksIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run a process as the user nobody";
    for (fs::path way = fs::temp_directory_path(); !way.empty() && way != way.root_path(); way = way.parent_path())
        if ((fs::status(way).permissions() & fs::perms::others_exec) == fs::perms::none)
            GTEST_SKIP() << "the user nobody cannot reach the temporary folder: " << way << " is closed to others";
    TempDir dir;
    // The player's data folder, as open to reading as an odd umask leaves it.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    const fs::path lock_file = dir / "agent_state-1-2.json.lock";
    const fs::path probe = probe_program();
    {
        FolderLock mine;
        ASSERT_EQ(mine.acquire(lock_file).outcome, FolderLock::acquired);
        mine.release();
        ChildProcess nobody;
        ASSERT_TRUE(nobody.start(probe, {"try", lock_file.string(), "as-nobody"}, dir.path()));
        EXPECT_EQ(nobody.wait(), 4) << "the user nobody took the player's lock";
        ASSERT_EQ(mine.acquire(lock_file).outcome, FolderLock::acquired) << "the user nobody kept the player out";
    }

    // A lock file of another user's in its place (the folder was theirs to write once): refused, saying whose.
    const fs::path planted = dir / "agent_state-1-3.json.lock";
    std::ofstream(planted) << "";
    ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
    FolderLock lock;
    const FolderLock::Attempt attempt = lock.acquire(planted);
    EXPECT_EQ(attempt.outcome, FolderLock::failed);
    EXPECT_EQ(attempt.failure.refusal, FileRefusal::anothers);
    EXPECT_FALSE(lock.held());
}
#endif
