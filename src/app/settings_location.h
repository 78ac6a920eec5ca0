#pragma once

#include <filesystem>

namespace alembra {

// The settings file of this program: CONFIG_FILE beside it. On Windows beside the real executable; elsewhere in
// the directory of the path the program was started by (started_as, its argv[0]), made absolute against the
// working directory. Empty when that cannot be told. Call once the QCoreApplication exists.
std::filesystem::path settings_file_of_program(const char* started_as);

} // namespace alembra
