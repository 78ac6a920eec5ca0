/*
 * Runs load_config, save_config and config_file_path against real files, each case in a temporary
 * directory of its own, so nothing written by one case can reach the next. Loading is checked to
 * give a setting only where the file holds it as a string in a well-formed object, and saving is
 * checked by the exact bytes written and by reading them back.
 */
#include "app/agent_config.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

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

// Here the path exists but is a directory, a different case from a missing file; both settings
// must still come back unset.
TEST(AgentConfig, ADirectoryInPlaceOfTheFileReadsAsEmpty) {
    TempDir dir;
    std::filesystem::create_directory(dir / "agent_config.json");
    const AgentSettings loaded = load_config(dir / "agent_config.json");
    EXPECT_FALSE(loaded.folder);
    EXPECT_FALSE(loaded.token);
}

TEST(AgentConfig, WritesOneAsciiLineAndReadsItBack) {
    const std::pair<std::string, std::string> cases[] = {
        {"/home/lyra/JournalLogs", R"({"folder": "/home/lyra/JournalLogs"})"},
        {R"(C:\Giochi "Alembra"\Log)", R"({"folder": "C:\\Giochi \"Alembra\"\\Log"})"},
        {"/giòchi/日誌/😀", R"({"folder": "/gi\u00f2chi/\u65e5\u8a8c/\ud83d\ude00"})"},
    };
    for (const auto& [folder, written] : cases) {
        TempDir dir;
        // Starts from a file that already holds both members, so the save has to replace it and
        // not merely create one.
        dir.append("agent_config.json", R"({"folder": "old", "token": "legacy"})");
        ASSERT_TRUE(save_config(dir / "agent_config.json", folder));
        EXPECT_EQ(dir.read("agent_config.json"), written);
        EXPECT_EQ(load_config(dir / "agent_config.json").folder, folder);
        EXPECT_FALSE(load_config(dir / "agent_config.json").token);                       // the legacy token is gone
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1); // no temporary left
    }
}

TEST(AgentConfig, NonAsciiPathOfTheFileItself) {
    TempDir dir;
    const auto folder = dir / "cartella è 😀";
    std::filesystem::create_directory(folder);
    ASSERT_TRUE(save_config(folder / CONFIG_FILE, "/x"));
    EXPECT_EQ(load_config(folder / CONFIG_FILE).folder, "/x");
}

// The first save fails because its parent directory is missing and is not created. The second one
// fails later, at the rename, which is where a leftover .tmp file could remain.
TEST(AgentConfig, UnwritableLocationLeavesTheOldFileWhole) {
    TempDir dir;
    EXPECT_FALSE(save_config(dir / "no_such_dir" / CONFIG_FILE, "/x"));

    // A directory where the file should be: the rename fails (even for root) and nothing is left behind.
    std::filesystem::create_directories(dir / "taken" / CONFIG_FILE / "inside");
    EXPECT_FALSE(save_config(dir / "taken" / CONFIG_FILE, "/x"));
    EXPECT_FALSE(std::filesystem::exists(dir / "taken" / "agent_config.json.tmp"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "taken" / CONFIG_FILE / "inside"));
}

// A relative program path is joined to the working directory and the result is normalised: from
// /home/lyra/x, ../alembra/alembra-agent gives /home/lyra/alembra. Paths compare element by
// element, so a leftover ".." or "." would fail the row.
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
