#pragma once

#include <filesystem>

namespace alembra {

// The settings file of this program: CONFIG_FILE beside the program's file as the system knows it, whatever the
// working folder and however the program was started; inside a macOS application bundle, in the user's settings
// folder for the program. Only when the system cannot tell, beside the path the program was started by
// (started_as, its argv[0]) made absolute against the working directory. Empty when none of that can be told.
// Call once the QCoreApplication exists.
std::filesystem::path settings_file_of_program(const char* started_as);

// Where the delivery state of each journal folder is kept: the user's application-data folder for the program.
// Empty when the system names none.
std::filesystem::path delivery_state_folder();

} // namespace alembra
