// What the program trusts on the disk, as the user nobody plays the other user of the machine (when the tests run
// as root; else those rows are skipped).
#include "platform/own_files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <iostream>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace alembra;

namespace fs = std::filesystem;

namespace {

constexpr uid_t NOBODY = 65534;

void give_to_nobody(const fs::path& path) {
    ASSERT_EQ(::lchown(path.c_str(), NOBODY, NOBODY), 0) << path;
}

void make_file(const fs::path& path, fs::perms perms) {
    std::ofstream(path) << "{}";
    fs::permissions(path, perms);
}

struct Case {
    const char* name;
    bool as_nobody; // makes something as the user nobody: needs root
    // Makes what is looked at inside base (the user's own, 0700), and gives the path to look at.
    std::function<fs::path(const fs::path& base)> make;
    FileRefusal why = FileRefusal::none; // none: trusted
    std::string refused{};               // else the path refused, with {base} for the base folder
};

} // namespace

TEST(OwnFiles, OnlyWhatIsTheUsersAloneIsTrusted) {
    const fs::perms folder = fs::perms::owner_all;
    const fs::perms file = fs::perms::owner_read | fs::perms::owner_write;
    const Case cases[] = {
        {"own folder and file",
         false,
         [&](const fs::path& base) {
             fs::create_directory(base / "data");
             make_file(base / "data" / "state.json", file);
             return base / "data" / "state.json";
         },
         {}},
        {"not made yet", false, [&](const fs::path& base) { return base / "data" / "state.json"; }, {}},
        {"readable by others",
         false,
         [&](const fs::path& base) {
             fs::create_directory(base / "data");
             fs::permissions(base / "data", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read |
                                                fs::perms::group_exec | fs::perms::others_exec);
             make_file(base / "data" / "state.json", file | fs::perms::others_read);
             return base / "data" / "state.json";
         },
         {}},
        {"file others may write", false,
         [&](const fs::path& base) {
             fs::create_directory(base / "data");
             make_file(base / "data" / "state.json", file | fs::perms::others_write);
             return base / "data" / "state.json";
         },
         FileRefusal::others_may_write, "{base}/data/state.json"},
        {"folder on the way others may write", false,
         [&](const fs::path& base) {
             fs::create_directories(base / "data" / "inner");
             fs::permissions(base / "data", fs::perms::all);
             return base / "data" / "inner" / "state.json";
         },
         FileRefusal::others_may_write, "{base}/data"},
        {"folder others may write that keeps each one's entries, as /tmp",
         false,
         [&](const fs::path& base) {
             fs::create_directories(base / "shared" / "mine");
             fs::permissions(base / "shared", fs::perms::all | fs::perms::sticky_bit);
             fs::permissions(base / "shared" / "mine", folder);
             return base / "shared" / "mine" / "state.json";
         },
         {}},
        {"folder of another user", true,
         [&](const fs::path& base) {
             fs::create_directory(base / "data");
             give_to_nobody(base / "data");
             return base / "data" / "state.json";
         },
         FileRefusal::anothers, "{base}/data"},
        {"file of another user", true,
         [&](const fs::path& base) {
             fs::create_directory(base / "data");
             make_file(base / "data" / "state.json", file);
             give_to_nobody(base / "data" / "state.json");
             return base / "data" / "state.json";
         },
         FileRefusal::anothers, "{base}/data/state.json"},
        {"link on the way to another user's folder", true,
         [&](const fs::path& base) {
             fs::create_directory(base / "theirs");
             give_to_nobody(base / "theirs");
             fs::create_directory_symlink(base / "theirs", base / "data");
             return base / "data" / "state.json";
         },
         FileRefusal::anothers, "{base}/theirs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.as_nobody && ::geteuid() != 0) {
            std::cout << "[  SKIPPED ] " << c.name << ": needs root, to make files as the user nobody\n";
            continue;
        }
        TempDir dir;
        fs::permissions(dir.path(), folder);
        const fs::path looked_at = c.make(dir.path());
        const FileOutcome outcome = check_own_path(looked_at);
        if (c.why == FileRefusal::none) {
            EXPECT_TRUE(outcome.ok) << outcome.error;
            continue;
        }
        std::string expected = c.refused;
        expected.replace(expected.find("{base}"), 6, dir.path().string());
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.refusal, c.why);
        EXPECT_EQ(outcome.refused, expected);
        EXPECT_EQ(outcome.error, expected + ": " + std::strerror(EPERM)); // for a caller that shows it as it is
    }
}

TEST(OwnFiles, AFileAloneAndMadePrivate) {
    TempDir dir;
    const fs::path settings = dir / "agent_config.json";
    EXPECT_TRUE(check_own_file(settings).ok); // missing
    EXPECT_TRUE(make_file_private(settings).ok);

    make_file(settings,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    EXPECT_TRUE(check_own_file(settings).ok);
    ASSERT_TRUE(make_file_private(settings).ok);
    EXPECT_EQ(fs::status(settings).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    // A settings file that is a link: what it points to is what was read (and found the user's own), so that is
    // what is made private; the link itself is replaced at the next save, and its target would keep the token.
    make_file(dir / "elsewhere.json", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    fs::create_symlink(dir / "elsewhere.json", dir / "linked.json");
    EXPECT_TRUE(check_own_file(dir / "linked.json").ok);
    EXPECT_TRUE(make_file_private(dir / "linked.json").ok);
    EXPECT_EQ(fs::status(dir / "elsewhere.json").permissions(), fs::perms::owner_read | fs::perms::owner_write);

    make_file(dir / "open.json", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_write);
    const FileOutcome open = check_own_file(dir / "open.json");
    EXPECT_FALSE(open.ok);
    EXPECT_EQ(open.refusal, FileRefusal::others_may_write);
    EXPECT_EQ(open.refused, (dir / "open.json").string());

    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make a file as the user nobody";
    make_file(dir / "theirs.json", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    give_to_nobody(dir / "theirs.json");
    const FileOutcome theirs = check_own_file(dir / "theirs.json");
    EXPECT_FALSE(theirs.ok);
    EXPECT_EQ(theirs.refusal, FileRefusal::anothers);
    EXPECT_EQ(theirs.refused, (dir / "theirs.json").string());
    EXPECT_TRUE(make_file_private(dir / "theirs.json").ok); // not the user's: left as it is
    EXPECT_EQ(fs::status(dir / "theirs.json").permissions() & fs::perms::others_read, fs::perms::others_read);

    // A link of another user's is not followed.
    make_file(dir / "mine.json", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    fs::create_symlink(dir / "mine.json", dir / "their-link.json");
    give_to_nobody(dir / "their-link.json");
    EXPECT_TRUE(make_file_private(dir / "their-link.json").ok);
    EXPECT_EQ(fs::status(dir / "mine.json").permissions() & fs::perms::others_read, fs::perms::others_read);
}

// A folder or file the player's group may write is the player's alone only when nobody else is in that group:
// neither listed as a member nor having it as their primary group, as every user of a shared group such as
// "users" or macOS's "staff" has.
TEST(OwnFiles, AGroupIsTheUsersAloneOnlyWithoutOtherMembers) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to act as a member of another user's primary group";
    // A user other than root whose primary group lists no members: only that user is in it.
    std::optional<gid_t> their_group;
    ::setpwent();
    while (const struct passwd* user = ::getpwent()) {
        const struct group* primary = user->pw_uid != 0 && user->pw_gid != 0 ? ::getgrgid(user->pw_gid) : nullptr;
        if (primary != nullptr && primary->gr_mem[0] == nullptr) {
            their_group = user->pw_gid;
            break;
        }
    }
    ::endpwent();
    if (!their_group) GTEST_SKIP() << "no user here has a primary group without listed members";

    TempDir dir;
    make_file(dir / "state.json",
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write);
    // The group root alone has as its primary group: the player's own.
    ASSERT_EQ(::chown((dir / "state.json").c_str(), 0, 0), 0);
    EXPECT_TRUE(check_own_file(dir / "state.json").ok);

    // Acting in the other user's primary group, which lists nobody: that user may write the file all the same.
    ASSERT_EQ(::chown((dir / "state.json").c_str(), 0, *their_group), 0);
    ASSERT_EQ(::setegid(*their_group), 0);
    const FileOutcome shared = check_own_file(dir / "state.json");
    ASSERT_EQ(::setegid(0), 0);
    EXPECT_FALSE(shared.ok);
    EXPECT_EQ(shared.refusal, FileRefusal::others_may_write);
}
