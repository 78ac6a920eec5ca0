#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

// What the window needs from the operating system about its own files; one implementation file per platform.

// The settings file of this program: CONFIG_FILE beside it. On Windows beside the real executable; elsewhere in
// the directory of the path the program was started by (started_as, its argv[0]), made absolute against the
// working directory. Empty when that cannot be told. Call once the QCoreApplication exists.
std::filesystem::path settings_file_of_program(const char* started_as);

// The whole content of a regular file of at most max_bytes. Never blocks: a FIFO, a device or a directory at path
// is not opened for reading at all, a larger file is not read. nullopt for those, and when the file is missing or
// cannot be read.
std::optional<std::string> read_small_regular_file(const std::filesystem::path& path, std::size_t max_bytes);
