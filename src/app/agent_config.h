#pragma once

#include "platform/utf8_path.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace alembra {

// The settings file, kept beside the program.
inline constexpr std::string_view CONFIG_FILE = "agent_config.json";

// A settings file larger than this is not ours: it reads as empty settings without being read.
inline constexpr std::size_t CONFIG_MAX_BYTES = 1024 * 1024;

// CONFIG_FILE in the directory of the path the program was started by, made absolute against working_dir.
std::filesystem::path config_file_path(const std::filesystem::path& program, const std::filesystem::path& working_dir);

// What the settings file holds. "token" was where older versions kept the token; it stays in the file until the
// credential store has taken it over.
struct AgentSettings {
    std::optional<std::string> folder;
    std::optional<std::string> token;
};

// The settings in a file's text. Never throws and never builds more than the two members: text that is not a JSON
// object, or longer than CONFIG_MAX_BYTES, gives empty settings; members that are not strings are ignored.
AgentSettings parse_config(std::string_view text);

// Never fails and never blocks: a missing, unreadable or broken file, one that is not a regular file (a FIFO, a
// device, a directory) or one larger than CONFIG_MAX_BYTES gives empty settings at once.
AgentSettings load_config(const std::filesystem::path& file);

// Replaces the file with {"folder": "..."} on one line, pure ASCII, with "token" after it while a legacy token is
// kept. The old file stays whole whatever happens, a symbolic link stays a link, and a file we may not write is
// left as it was. False when it could not be written.
bool save_config(const std::filesystem::path& file, const std::string& folder,
                 const std::optional<std::string>& legacy_token = std::nullopt);

} // namespace alembra
