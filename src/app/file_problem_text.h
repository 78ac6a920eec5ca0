#pragma once

#include "platform/file_outcome.h"

#include <string>

namespace alembra {

// What the window says of a file or folder the program refused, or could not use: in the program's own words where
// it refused one that is not the user's own, else the system's description.
std::string file_problem_text(const FileOutcome& failure);

} // namespace alembra
