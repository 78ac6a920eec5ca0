// The program's own folders made private, and nothing else: not a folder a link leads to, not one every user
// shares, not one of another user's. The user nobody plays the other user when the tests run as root.
#include "platform/durable_files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace alembra;

namespace fs = std::filesystem;

namespace {

struct Case {
    const char* name;
    bool as_nobody; // makes something as the user nobody: needs root
    // Makes what is in the data folder's place, inside base; gives the folder whose mode must stay as it is.
    std::function<fs::path(const fs::path& base, const fs::path& place)> make;
    bool made_private; // else refused or left as it is
    bool refused;      // create_private_folders fails
};

} // namespace

TEST(PrivateFolders, OnlyTheUsersOwnFolderIsMadePrivate) {
    const fs::perms shared = fs::perms::all | fs::perms::sticky_bit; // as /tmp
    const Case cases[] = {
        {"the user's own folder, open to others by an older version", false,
         [](const fs::path&, const fs::path& place) {
             fs::create_directory(place);
             fs::permissions(place, fs::perms(0755));
             return place;
         },
         true, false},
        {"a link to a folder every user shares", false,
         [&](const fs::path& base, const fs::path& place) {
             fs::create_directory(base / "shared");
             fs::permissions(base / "shared", shared);
             fs::create_directory_symlink(base / "shared", place);
             return base / "shared";
         },
         false, true},
        {"a link to a folder of the user's", false,
         [](const fs::path& base, const fs::path& place) {
             fs::create_directory(base / "elsewhere");
             fs::permissions(base / "elsewhere", fs::perms(0755));
             fs::create_directory_symlink(base / "elsewhere", place);
             return base / "elsewhere";
         },
         false, true},
        {"a folder of the user's that keeps each one's entries apart", false,
         [&](const fs::path&, const fs::path& place) {
             fs::create_directory(place);
             fs::permissions(place, shared);
             return place;
         },
         false, false},
        {"a folder of another user's", true,
         [](const fs::path&, const fs::path& place) {
             fs::create_directory(place);
             fs::permissions(place, fs::perms(0755));
             EXPECT_EQ(::chown(place.c_str(), 65534, 65534), 0);
             return place;
         },
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.as_nobody && ::geteuid() != 0) {
            std::cout << "[  SKIPPED ] " << c.name << ": needs root, to make a folder as the user nobody\n";
            continue;
        }
        TempDir dir;
        const fs::path place = dir / "Alembra Agent";
        const fs::path looked_at = c.make(dir.path(), place);
        const fs::perms before = fs::status(looked_at).permissions();
        const FileOutcome made = create_private_folders(place);
        EXPECT_EQ(made.ok, !c.refused) << made.error;
        if (c.refused) {
            EXPECT_EQ(made.refusal, FileRefusal::link);
            EXPECT_EQ(made.refused, place.string());
        }
        EXPECT_EQ(fs::status(looked_at).permissions(), c.made_private ? fs::perms::owner_all : before);
    }
}

// What lies in the place of a folder on the way is made nothing of: a file, a FIFO (never waited on).
TEST(PrivateFolders, WhatIsNotAFolderFails) {
    TempDir dir;
    std::ofstream(dir / "a-file") << "x";
    ASSERT_EQ(::mkfifo((dir / "a-fifo").c_str(), 0600), 0);
    for (const char* name : {"a-file", "a-fifo"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(create_private_folders(dir / name));
        EXPECT_FALSE(create_private_folders(dir / name / "inner"));
        EXPECT_EQ(fs::symlink_status(dir / name).permissions(),
                  fs::perms(0600) | (std::string(name) == "a-file" ? fs::perms(044) : fs::perms::none));
    }
}

// The tests' own temporary folders go with everything in them, folders a test closed too, and nothing a link in
// them leads to changes: not even when the folder itself was replaced by a link.
TEST(TempDir, RemovesWhatItHoldsAndNothingALinkLeadsTo) {
    TempDir outside;
    const fs::perms shared = fs::perms::all | fs::perms::sticky_bit;
    fs::create_directory(outside / "shared");
    fs::permissions(outside / "shared", shared);
    std::ofstream(outside / "shared" / "kept") << "x";
    fs::path removed;
    {
        TempDir dir;
        removed = dir.path();
        fs::create_directory_symlink(outside / "shared", dir / "link");
        fs::create_directories(dir / "closed" / "inner");
        std::ofstream(dir / "closed" / "inner" / "file") << "x";
        fs::permissions(dir / "closed" / "inner", fs::perms::none);
        fs::permissions(dir / "closed", fs::perms::none);
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(removed)));
    EXPECT_EQ(fs::status(outside / "shared").permissions(), shared);
    EXPECT_TRUE(fs::exists(outside / "shared" / "kept"));
    {
        TempDir dir;
        removed = dir.path();
        fs::remove(dir.path());
        fs::create_directory_symlink(outside / "shared", removed);
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(removed)));
    EXPECT_EQ(fs::status(outside / "shared").permissions(), shared);
    EXPECT_TRUE(fs::exists(outside / "shared" / "kept"));
}
