/*
 * Checks the settings file from text to disk: parse_config on strings, load_config on many kinds
 * of path, save_config with its effect on what was there before, and config_file_path. Besides
 * plain round trips it covers what a settings path can turn out to be on a POSIX system: a FIFO, a
 * device, a symbolic link, an oversized file or one the user may not write. Two helpers support
 * this: one loads on another thread so that blocking shows as a failure, the other runs a check in
 * a child process without root's rights.
 */
#include "app/agent_config.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace alembra;

namespace {

// Goes through the disk, with a fresh directory for each row so that the "missing" row truly has
// no file. A folder and a token are independent: either may be set while the other stays unset.
TEST(AgentConfig, LoadsWhatTheFileHolds) {
    struct Case {
        const char* name;
        std::optional<std::string> content; // nullopt: no file
        std::optional<std::string> folder, token;
    } cases[] = {
        {"missing", std::nullopt, std::nullopt, std::nullopt},
        {"empty", "", std::nullopt, std::nullopt},
        {"array", R"(["folder", "x"])", std::nullopt, std::nullopt},
        {"number", "42", std::nullopt, std::nullopt},
        {"broken", R"({"folder": "C:\\Jour)", std::nullopt, std::nullopt},
        {"not UTF-8", "{\"folder\": \"\xff\"}", std::nullopt, std::nullopt},
        {"non-string members", R"({"folder": 3, "token": ["t"]})", std::nullopt, std::nullopt},
        {"folder", R"({"folder": "C:\\Giochi\\JournalLogs"})", R"(C:\Giochi\JournalLogs)", std::nullopt},
        {"legacy token and others", R"({"token": "abc", "folder": "/j", "theme": 1})", "/j", "abc"},
        {"escaped non-ASCII", R"({"folder": "/gi\u00f2chi/\ud83d\ude00"})", "/giòchi/😀", std::nullopt},
    };
    for (const Case& c : cases) {
        TempDir dir;
        if (c.content) dir.append("agent_config.json", *c.content);
        const AgentSettings loaded = load_config(dir / "agent_config.json");
        EXPECT_EQ(loaded.folder, c.folder) << c.name;
        EXPECT_EQ(loaded.token, c.token) << c.name;
    }
}

// Tests the parser alone, without a file. Only members of the outermost object count, the last of
// two equal names decides, and any text after the closing brace voids the whole.
TEST(AgentConfig, ParsesOnlyTheTopLevelStrings) {
    // 100000 arrays inside one another: a parser that recursed for each level could run out of
    // stack. Beside a folder this value must be passed over and the folder still read.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // In the NUL row the length 17 is given explicitly: 11 characters up to the space, the NUL,
    // the four of "/j" with its quotes, and the brace. Without it the string would end at the NUL
    // and test a cut-off text instead.
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> folder, token;
    } cases[] = {
        {"nested members are not settings", R"({"x": {"folder": "/a", "token": "t"}, "y": [{"folder": "/b"}]})",
         std::nullopt, std::nullopt},
        {"the last of two wins", R"({"folder": "/a", "folder": "/b"})", "/b", std::nullopt},
        {"a later non-string removes", R"({"token": "t", "token": {"a": 1}})", std::nullopt, std::nullopt},
        {"deep nesting beside the folder", R"({"a": )" + deep + R"(, "folder": "/j"})", "/j", std::nullopt},
        {"deep nesting alone", deep, std::nullopt, std::nullopt},
        {"trailing text", R"({"folder": "/j"} x)", std::nullopt, std::nullopt},
        {"two objects", R"({"folder": "/j"}{"folder": "/k"})", std::nullopt, std::nullopt},
        {"byte order mark", "\xEF\xBB\xBF{\"folder\": \"/j\"}", "/j", std::nullopt},
        {"NUL inside", std::string("{\"folder\": \0\"/j\"}", 17), std::nullopt, std::nullopt},
        {"string", R"("folder")", std::nullopt, std::nullopt},
        {"null", "null", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const AgentSettings parsed = parse_config(c.text);
        EXPECT_EQ(parsed.folder, c.folder) << c.name;
        EXPECT_EQ(parsed.token, c.token) << c.name;
    }
}

TEST(AgentConfig, ATextOverTheLimitIsNotParsed) {
    std::string text = R"({"folder": "/j"})";
    // Spaces after the object are valid JSON, so the text stays good at both lengths and the size
    // alone decides: exactly CONFIG_MAX_BYTES is parsed, one byte more is not.
    text.resize(CONFIG_MAX_BYTES, ' ');
    EXPECT_EQ(parse_config(text).folder, "/j");
    text += ' ';
    EXPECT_FALSE(parse_config(text).folder);
}

// Loads on another thread; should that block, the test fails instead of hanging, once unblock() has run.
AgentSettings load_within_a_second(const std::filesystem::path& file, const std::function<void()>& unblock = {}) {
    // The async policy makes the load start at once on its own thread. A deferred task would not
    // run until get(), and wait_for would then never report it ready.
    auto loading = std::async(std::launch::async, [file] { return load_config(file); });
    if (loading.wait_for(std::chrono::seconds(1)) != std::future_status::ready) {
        ADD_FAILURE() << "load_config blocked on " << file;
        if (unblock) unblock();
    }
    // get() waits for the load to finish, so after a blocked load the test can go on only if
    // unblock() has released it.
    return loading.get();
}

// Each path here must be settled by its kind and size before any content is read; a second is far
// more than that needs.
TEST(AgentConfig, WhatIsNotASmallRegularFileReadsAsEmptyAtOnce) {
    TempDir dir;
    const std::string settings = R"({"folder": "/j"})";
    const std::filesystem::path folder_file = dir / "a_folder";
    std::filesystem::create_directory(folder_file);
    EXPECT_FALSE(load_within_a_second(folder_file).folder);

    // A FIFO with nobody writing: opening it to read would wait for a writer for ever.
    const std::filesystem::path fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Runs only if the load is stuck. Opening the write end lets the waiting reader's open return,
    // and closing it gives the reader end of file. O_NONBLOCK keeps this open from waiting in turn
    // when there is no reader.
    const AgentSettings from_fifo = load_within_a_second(fifo, [&] {
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
    });
    EXPECT_FALSE(from_fifo.folder);

    // A device that never ends, behind the settings file's name.
    std::filesystem::create_symlink("/dev/zero", dir / "zero");
    EXPECT_FALSE(load_within_a_second(dir / "zero").folder);

    // Over the limit, even when it starts as good settings: not read at all.
    dir.append("large", settings);
    // The 16 bytes of settings come first and the padding follows, so the file is 16 bytes over
    // the limit although its start alone would parse.
    dir.append("large", std::string(CONFIG_MAX_BYTES, ' '));
    EXPECT_FALSE(load_within_a_second(dir / "large").folder);
    // 30 MiB of opening brackets, which would be costly both to read and to parse.
    dir.append("brackets", std::string(30 * 1024 * 1024, '['));
    EXPECT_FALSE(load_within_a_second(dir / "brackets").folder);

    // At the limit it is read, and a symbolic link to it too.
    dir.append("at_limit", settings + std::string(CONFIG_MAX_BYTES - settings.size(), ' '));
    EXPECT_EQ(load_within_a_second(dir / "at_limit").folder, "/j");
    std::filesystem::create_symlink(dir / "at_limit", dir / "link");
    EXPECT_EQ(load_within_a_second(dir / "link").folder, "/j");
}

// Compares the exact bytes: the output is pure ASCII whatever the path holds, and reading it back
// must restore the original UTF-8.
TEST(AgentConfig, WritesOneAsciiLineAndReadsItBack) {
    const std::pair<std::string, std::string> cases[] = {
        {"/home/lyra/JournalLogs", R"({"folder": "/home/lyra/JournalLogs"})"},
        {R"(C:\Giochi "Alembra"\Log)", R"({"folder": "C:\\Giochi \"Alembra\"\\Log"})"},
        {"/giòchi/日誌/😀", R"({"folder": "/gi\u00f2chi/\u65e5\u8a8c/\ud83d\ude00"})"},
    };
    for (const auto& [folder, written] : cases) {
        TempDir dir;
        dir.append("agent_config.json", R"({"folder": "old", "token": "legacy"})");
        ASSERT_TRUE(save_config(dir / "agent_config.json", folder));
        EXPECT_EQ(dir.read("agent_config.json"), written);
        EXPECT_EQ(load_config(dir / "agent_config.json").folder, folder);
        EXPECT_FALSE(load_config(dir / "agent_config.json").token);                       // the legacy token is gone
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1); // no temporary left
    }
}

// The optional third argument is what keeps a token; without it a save drops the member, as the
// test above shows. The token is escaped like the folder and always follows it.
TEST(AgentConfig, KeepsALegacyTokenAfterTheFolderWhenAsked) {
    TempDir dir;
    ASSERT_TRUE(save_config(dir / CONFIG_FILE, "/j", std::string("vecchio-tòken")));
    EXPECT_EQ(dir.read("agent_config.json"), R"({"folder": "/j", "token": "vecchio-t\u00f2ken"})");
    const AgentSettings loaded = load_config(dir / CONFIG_FILE);
    EXPECT_EQ(loaded.folder, "/j");
    EXPECT_EQ(loaded.token, "vecchio-tòken");
}

// A link in the settings file's place, which whoever may write the program's folder can plant: the settings
// replace the link, and the file it points to is never written.
TEST(AgentConfig, ASymbolicLinkIsReplacedNeverWrittenThrough) {
    TempDir dir;
    std::filesystem::create_directory(dir / "real");
    dir.append("real/settings.json", R"({"folder": "/old"})");
    // A mode unlike the one a new settings file gets, so that a permission change made through the
    // link would show as well.
    std::filesystem::permissions(dir / "real/settings.json", std::filesystem::perms(0640));
    // The target is relative and is resolved from the link's own directory, not from the working
    // directory.
    std::filesystem::create_symlink("real/settings.json", dir / CONFIG_FILE);

    ASSERT_TRUE(save_config(dir / CONFIG_FILE, "/new"));
    EXPECT_FALSE(std::filesystem::is_symlink(dir / CONFIG_FILE));
    EXPECT_EQ(dir.read("agent_config.json"), R"({"folder": "/new"})");
    // The new file is readable and writable by its owner alone; the 0640 of the link's target is
    // not carried over.
    EXPECT_EQ(std::filesystem::status(dir / CONFIG_FILE).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(dir.read("real/settings.json"), R"({"folder": "/old"})");
    EXPECT_EQ(std::filesystem::status(dir / "real/settings.json").permissions(), std::filesystem::perms(0640));
}

// Runs check as a user who is not root (nobody, when the test runs as root), in a child process.
bool as_unprivileged_user(const std::function<bool()>& check) {
    // The child is a copy of the test process and leaves by _exit, so no destructor runs in it. A
    // normal exit could remove the parent's temporary directory and flush its buffered output
    // twice.
    const pid_t child = fork();
    if (child == 0) {
        // The group goes first, because after setuid the process no longer has the right to change
        // it. Exit code 2 marks a failed switch, which the parent counts as a failed check.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Only a normal exit with 0 counts, so a child killed by a signal is a failure too.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Root may write a file whatever its mode, so the save has to be tried by another user for 0444 to
// mean anything.
TEST(AgentConfig, AFileWeMayNotWriteIsLeftAsItWas) {
    TempDir dir;
    const std::string before = R"({"folder": "/old", "token": "legacy"})";
    dir.append("agent_config.json", before);
    std::filesystem::permissions(dir / CONFIG_FILE, std::filesystem::perms(0444));
    // The folder itself lets everyone in, so that only the file's own permissions stand in the way.
    std::filesystem::permissions(dir.path(), std::filesystem::perms(0777));
    const std::filesystem::path file = dir / CONFIG_FILE;
    // The child shares the disk with the parent but not its memory: its verdict comes back as the
    // exit code, and the parent then inspects the file itself.
    EXPECT_TRUE(as_unprivileged_user([&] { return !save_config(file, "/new"); }));
    EXPECT_EQ(dir.read("agent_config.json"), before);
    EXPECT_EQ(std::filesystem::status(file).permissions(), std::filesystem::perms(0444));
    EXPECT_FALSE(std::filesystem::exists(dir / "agent_config.json.tmp"));
}

// The directory's own name holds an accent, a space and an emoji, so both the save and the load
// must carry such a path through intact.
TEST(AgentConfig, NonAsciiPathOfTheFileItself) {
    TempDir dir;
    const auto folder = dir / "cartella è 😀";
    std::filesystem::create_directory(folder);
    ASSERT_TRUE(save_config(folder / CONFIG_FILE, "/x"));
    EXPECT_EQ(load_config(folder / CONFIG_FILE).folder, "/x");
}

// Covers a failure before anything can be written and one at the final rename. The nested "inside"
// directory shows that what stood in the file's place is kept whole.
TEST(AgentConfig, UnwritableLocationLeavesTheOldFileWhole) {
    TempDir dir;
    EXPECT_FALSE(save_config(dir / "no_such_dir" / CONFIG_FILE, "/x"));

    // A directory where the file should be: the rename fails (even for root) and nothing is left behind.
    std::filesystem::create_directories(dir / "taken" / CONFIG_FILE / "inside");
    EXPECT_FALSE(save_config(dir / "taken" / CONFIG_FILE, "/x"));
    EXPECT_FALSE(std::filesystem::exists(dir / "taken" / "agent_config.json.tmp"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "taken" / CONFIG_FILE / "inside"));
}

// Needs no files: the result depends only on the two strings. A bare program name falls back to
// the working directory, and an absolute path ignores it.
TEST(AgentConfig, FileSitsBesideTheProgramAsItWasStarted) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"/opt/alembra/alembra-agent", "/home/lyra", "/opt/alembra/agent_config.json"},
        {"./bin/alembra-agent", "/home/lyra", "/home/lyra/bin/agent_config.json"},
        {"alembra-agent", "/home/lyra", "/home/lyra/agent_config.json"},
        {"../alembra/alembra-agent", "/home/lyra/x", "/home/lyra/alembra/agent_config.json"},
    };
    for (const auto& [program, cwd, expected] : cases)
        EXPECT_EQ(config_file_path(program, cwd), std::filesystem::path(expected)) << program;
}

} // namespace
