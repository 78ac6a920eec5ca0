#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The settings file, kept beside the program.
inline constexpr std::string_view CONFIG_FILE = "agent_config.json";

// CONFIG_FILE in the directory of the path the program was started by, made absolute against working_dir.
std::filesystem::path config_file_path(const std::filesystem::path& program, const std::filesystem::path& working_dir);

// What the settings file holds. "token" is only read: older versions kept the token there.
struct AgentSettings {
    std::optional<std::string> folder;
    std::optional<std::string> token;
};

// Never fails: a missing, unreadable or broken file, or one that is not a JSON object, gives empty settings;
// members that are not strings are ignored.
AgentSettings load_config(const std::filesystem::path& file);

// Replaces the file with {"folder": "..."} on one line, pure ASCII. Written beside it first and renamed over it,
// so the old file stays whole whatever happens. False when it could not be written.
bool save_config(const std::filesystem::path& file, const std::string& folder);

// A path from UTF-8 text, and back, the same on every platform.
std::filesystem::path path_from_utf8(const std::string& text);
std::string utf8_from_path(const std::filesystem::path& path);
