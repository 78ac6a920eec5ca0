#include "platform/durable_files.h"
#include "platform/file_io.h"
#include "support/file_fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

using namespace alembra;
using namespace alembra::file_fixtures;

namespace fs = std::filesystem;

TEST(ReplaceFileContents, LeavesExactlyTheNewContentAndNothingElse) {
    struct Case {
        const char* name;
        std::optional<std::string> before; // nullopt: no file yet
        std::string content;
    };
    const Case cases[] = {
        {"new file", std::nullopt, R"({"folder": "C:\\Giochi\\JournalLogs"})"},
        {"longer file made shorter", std::string(5000, 'x'), "short"},
        {"shorter file made longer", "short", std::string(70000, 'y') + "\n"},
        {"emptied", "something", ""},
        {"bytes that are not text", "a", std::string("\0\r\n\x1a\xff", 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path file = dir / "agent_state.json";
        if (c.before) write_file(file, *c.before);
        ASSERT_TRUE(done(replace_file_contents(file, c.content)));
        EXPECT_EQ(file_content(file), c.content);
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path()))
            ++entries;
        EXPECT_EQ(entries, 1u) << "a temporary file was left behind";
    }
}

TEST(ReplaceFileContents, AReaderFindsTheOldContentOrTheNewNeverAMix) {
    TempDir dir;
    const fs::path file = dir / "agent_state.json";
    write_file(file, "old content, complete");
    ReadOnlyFile reader;
    ASSERT_TRUE(done(reader.open(file)));

    const FileOutcome outcome = replace_file_contents(file, "new");
    const bool replaced = outcome.ok;
#ifndef _WIN32
    EXPECT_TRUE(replaced) << outcome.error; // a POSIX rename never minds readers; Windows may refuse while one is open
#endif
    EXPECT_EQ(read_rest(reader), "old content, complete");
    EXPECT_EQ(file_content(file), replaced ? "new" : "old content, complete");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 1u) << "a temporary file was left behind";
}

TEST(ReplaceFileContents, AFolderThatIsNotThereFailsAndCreatesNothing) {
    TempDir dir;
    const FileOutcome outcome = replace_file_contents(dir / "no-folder" / "agent_state.json", "x");
    EXPECT_FALSE(outcome);
    EXPECT_FALSE(outcome.error.empty());
    EXPECT_FALSE(fs::exists(dir / "no-folder"));
}

#ifndef _WIN32 // Wine makes no symbolic links
// A settings or state file that the player made a link (or a chain of links) to a file elsewhere: the file at the
// end of the chain gets the content, every link stays a link.
TEST(ReplaceFileContents, WritesThroughAChainOfLinks) {
    TempDir dir;
    fs::create_directory(dir / "elsewhere");
    write_file(dir / "elsewhere" / "real.json", "old");
    fs::create_symlink("elsewhere/real.json", dir / "first-link");
    fs::create_symlink("first-link", dir / "agent_config.json");
    ASSERT_TRUE(done(replace_file_contents(dir / "agent_config.json", "new")));
    EXPECT_TRUE(fs::is_symlink(dir / "agent_config.json"));
    EXPECT_TRUE(fs::is_symlink(dir / "first-link"));
    EXPECT_EQ(file_content(dir / "elsewhere" / "real.json"), "new");
}
#endif

#ifndef _WIN32
// What the program makes is the user's alone whatever the umask: the state files hold the token's hash and the
// history of gatherings.
TEST(PrivateFiles, NewFilesAndFoldersAreTheUsersAlone) {
    const fs::perms file_mode = fs::perms::owner_read | fs::perms::owner_write;
    for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
        SCOPED_TRACE(mask);
        TempDir dir;
        const mode_t before = ::umask(mask);
        const FileOutcome replaced = replace_file_contents(dir / "replaced.json", "x");
        AppendOnlyFile appended;
        const FileOutcome opened = appended.open(dir / "appended.log");
        const FileOutcome made = create_private_folders(dir / "data" / "Alembra Agent");
        ::umask(before);
        ASSERT_TRUE(done(replaced));
        ASSERT_TRUE(done(opened));
        ASSERT_TRUE(done(made));
        EXPECT_EQ(fs::status(dir / "replaced.json").permissions(), file_mode);
        EXPECT_EQ(fs::status(dir / "appended.log").permissions(), file_mode);
        EXPECT_EQ(fs::status(dir / "data").permissions(), fs::perms::owner_all);
        EXPECT_EQ(fs::status(dir / "data" / "Alembra Agent").permissions(), fs::perms::owner_all);
    }

    // A file the player opened to others keeps its permissions; the program's own folder, made open by an earlier
    // version, is closed, the folders above it stay as they are.
    TempDir dir;
    write_file(dir / "settings.json", "old");
    fs::permissions(dir / "settings.json", fs::perms(0644));
    ASSERT_TRUE(done(replace_file_contents(dir / "settings.json", "new")));
    EXPECT_EQ(fs::status(dir / "settings.json").permissions(), fs::perms(0644));
    fs::create_directories(dir / "data" / "Alembra Agent");
    fs::permissions(dir / "data", fs::perms(0755));
    fs::permissions(dir / "data" / "Alembra Agent", fs::perms(0755));
    ASSERT_TRUE(done(create_private_folders(dir / "data" / "Alembra Agent")));
    EXPECT_EQ(fs::status(dir / "data").permissions(), fs::perms(0755));
    EXPECT_EQ(fs::status(dir / "data" / "Alembra Agent").permissions(), fs::perms::owner_all);
    write_file(dir / "a-file", "x");
    EXPECT_FALSE(create_private_folders(dir / "a-file"));
}

// A link in the file's place: the user's own is written through, another user's is never followed; asked to,
// the link itself is replaced and what it points to is left alone.
TEST(ReplaceFileContents, FollowsOnlyTheUsersOwnLinks) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give a link to the user nobody";
    struct Case {
        bool link_of_another_user;
        LinkAtPath link;
        bool replaced;
        std::string_view target_after;
    };
    const Case cases[] = {
        {false, LinkAtPath::followed, true, "new"},
        {true, LinkAtPath::followed, false, "old"},
        {false, LinkAtPath::replaced, true, "old"},
        {true, LinkAtPath::replaced, true, "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.link_of_another_user << static_cast<int>(c.link));
        TempDir dir;
        write_file(dir / "target.json", "old");
        fs::create_symlink("target.json", dir / "agent_state.json");
        if (c.link_of_another_user) {
            ASSERT_EQ(::lchown((dir / "agent_state.json").c_str(), 65534, 65534), 0);
        }
        const FileOutcome outcome = replace_file_contents(dir / "agent_state.json", "new", c.link);
        EXPECT_EQ(outcome.ok, c.replaced) << outcome.error;
        EXPECT_EQ(file_content(dir / "target.json"), c.target_after);
        EXPECT_EQ(fs::is_symlink(dir / "agent_state.json"), c.link == LinkAtPath::followed);
        if (c.replaced) {
            EXPECT_EQ(file_content(dir / "agent_state.json"), "new");
        }
        EXPECT_FALSE(fs::exists(dir / "target.json.tmp"));
        EXPECT_FALSE(fs::exists(dir / "agent_state.json.tmp"));
    }
}
#endif
