// What the program trusts on the disk, and where the folder locks are kept, as the user nobody plays the other
// user of the machine (when the tests run as root; else those rows are skipped).
#include "platform/folder_lock.h"
#include "platform/own_files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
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

// An environment variable set (or unset) for as long as this lives.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;
    ~ScopedVariable() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

struct Case {
    const char* name;
    bool as_nobody; // makes something as the user nobody: needs root
    // Makes what is looked at inside base (the user's own, 0700), and gives the path to look at.
    std::function<fs::path(const fs::path& base)> make;
    std::string refused; // empty: trusted; else the start of why not, with {base} for the base folder
};

} // namespace

TEST(OwnFiles, OnlyWhatIsTheUsersAloneIsTrusted) {
    const fs::perms folder = fs::perms::owner_all;
    const fs::perms file = fs::perms::owner_read | fs::perms::owner_write;
    const Case cases[] = {
        {"own folder and file", false,
         [&](const fs::path& base) {
             fs::create_directory(base / "data");
             make_file(base / "data" / "state.json", file);
             return base / "data" / "state.json";
         },
         ""},
        {"not made yet", false, [&](const fs::path& base) { return base / "data" / "state.json"; }, ""},
        {"readable by others", false,
         [&](const fs::path& base) {
             fs::create_directory(base / "data");
             fs::permissions(base / "data", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read |
                                                fs::perms::group_exec | fs::perms::others_exec);
             make_file(base / "data" / "state.json", file | fs::perms::others_read);
             return base / "data" / "state.json";
         },
         ""},
        {"file others may write", false,
         [&](const fs::path& base) {
             fs::create_directory(base / "data");
             make_file(base / "data" / "state.json", file | fs::perms::others_write);
             return base / "data" / "state.json";
         },
         "altri utenti possono modificare «{base}/data/state.json»"},
        {"folder on the way others may write", false,
         [&](const fs::path& base) {
             fs::create_directories(base / "data" / "inner");
             fs::permissions(base / "data", fs::perms::all);
             return base / "data" / "inner" / "state.json";
         },
         "altri utenti possono modificare «{base}/data»"},
        {"folder others may write that keeps each one's entries, as /tmp", false,
         [&](const fs::path& base) {
             fs::create_directories(base / "shared" / "mine");
             fs::permissions(base / "shared", fs::perms::all | fs::perms::sticky_bit);
             fs::permissions(base / "shared" / "mine", folder);
             return base / "shared" / "mine" / "state.json";
         },
         ""},
        {"folder of another user", true,
         [&](const fs::path& base) {
             fs::create_directory(base / "data");
             give_to_nobody(base / "data");
             return base / "data" / "state.json";
         },
         "«{base}/data» è di un altro utente"},
        {"file of another user", true,
         [&](const fs::path& base) {
             fs::create_directory(base / "data");
             make_file(base / "data" / "state.json", file);
             give_to_nobody(base / "data" / "state.json");
             return base / "data" / "state.json";
         },
         "«{base}/data/state.json» è di un altro utente"},
        {"link on the way to another user's folder", true,
         [&](const fs::path& base) {
             fs::create_directory(base / "theirs");
             give_to_nobody(base / "theirs");
             fs::create_directory_symlink(base / "theirs", base / "data");
             return base / "data" / "state.json";
         },
         "«{base}/theirs» è di un altro utente"},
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
        if (c.refused.empty()) {
            EXPECT_TRUE(outcome.ok) << outcome.error;
            continue;
        }
        std::string expected = c.refused;
        expected.replace(expected.find("{base}"), 6, dir.path().string());
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.error, expected);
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

    // A link is left alone, and so is what it points to.
    make_file(dir / "elsewhere.json", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    fs::create_symlink(dir / "elsewhere.json", dir / "linked.json");
    EXPECT_TRUE(make_file_private(dir / "linked.json").ok);
    EXPECT_EQ(fs::status(dir / "elsewhere.json").permissions() & fs::perms::others_read, fs::perms::others_read);

    make_file(dir / "open.json", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_write);
    const FileOutcome open = check_own_file(dir / "open.json");
    EXPECT_FALSE(open.ok);
    EXPECT_EQ(open.error, "altri utenti possono modificare «" + (dir / "open.json").string() + "»");

    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make a file as the user nobody";
    make_file(dir / "theirs.json", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    give_to_nobody(dir / "theirs.json");
    const FileOutcome theirs = check_own_file(dir / "theirs.json");
    EXPECT_FALSE(theirs.ok);
    EXPECT_EQ(theirs.error, "«" + (dir / "theirs.json").string() + "» è di un altro utente");
    EXPECT_TRUE(make_file_private(dir / "theirs.json").ok); // not the user's: left as it is
    EXPECT_EQ(fs::status(dir / "theirs.json").permissions() & fs::perms::others_read, fs::perms::others_read);
}

// The locks lie where only the user may write: the runtime folder the system gives the user, or without one the
// user's data folder for the program; never the temporary folder every user shares.
TEST(FolderLock, KeptInTheUsersRuntimeFolderOrElseItsDataFolder) {
    TempDir dir;
    fs::permissions(dir.path(), fs::perms::owner_all);
    fs::create_directory(dir / "JournalLogs");
    const std::string own_folder = "alembra-agent-" + std::to_string(::geteuid());
    fs::create_directory(dir / "run");
    fs::permissions(dir / "run", fs::perms::owner_all);
    fs::create_directory(dir / "open-run");
    fs::permissions(dir / "open-run", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    struct Place {
        const char* name;
        std::optional<std::string> runtime, data_home, home;
        fs::path locks;
    };
    const Place places[] = {
        {"the runtime folder", (dir / "run").string(), (dir / "share").string(), dir.path().string(),
         dir / "run" / own_folder},
        {"no runtime folder", std::nullopt, (dir / "share").string(), dir.path().string(),
         dir / "share" / "Alembra Agent" / own_folder},
        {"a runtime folder others may enter", (dir / "open-run").string(), (dir / "share").string(),
         dir.path().string(), dir / "share" / "Alembra Agent" / own_folder},
        {"a relative runtime folder", "run", (dir / "share").string(), dir.path().string(),
         dir / "share" / "Alembra Agent" / own_folder},
        {"only a home", std::nullopt, std::nullopt, dir.path().string(),
         dir / ".local" / "share" / "Alembra Agent" / own_folder},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        const ScopedVariable runtime("XDG_RUNTIME_DIR", place.runtime), data_home("XDG_DATA_HOME", place.data_home),
            home("HOME", place.home);
        FolderLock lock;
        const FolderLock::Attempt attempt = lock.acquire(dir / "JournalLogs");
        ASSERT_EQ(attempt.outcome, FolderLock::acquired) << attempt.error;
        ASSERT_TRUE(fs::is_directory(place.locks));
        EXPECT_FALSE(fs::is_empty(place.locks));
        EXPECT_EQ(fs::status(place.locks).permissions(), fs::perms::owner_all);
        FolderLock again;
        EXPECT_EQ(again.acquire(dir / "JournalLogs").outcome, FolderLock::held_elsewhere);
    }

    // The data folder made first by another user: the lock fails, saying why, and is not taken anywhere else.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make a folder as the user nobody";
    TempDir other_home;
    fs::create_directories(other_home / ".local" / "share" / "Alembra Agent");
    fs::permissions(other_home / ".local" / "share" / "Alembra Agent", fs::perms::all);
    give_to_nobody(other_home / ".local" / "share" / "Alembra Agent");
    const ScopedVariable runtime("XDG_RUNTIME_DIR", std::nullopt), data_home("XDG_DATA_HOME", std::nullopt),
        home("HOME", other_home.path().string());
    FolderLock lock;
    const FolderLock::Attempt attempt = lock.acquire(dir / "JournalLogs");
    EXPECT_EQ(attempt.outcome, FolderLock::failed);
    EXPECT_EQ(attempt.error,
              "«" + (other_home / ".local" / "share" / "Alembra Agent").string() + "» è di un altro utente");
    EXPECT_TRUE(fs::is_empty(other_home / ".local" / "share" / "Alembra Agent"));
}
