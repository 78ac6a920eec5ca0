#pragma once

#include "platform/file_outcome.h"

#include <filesystem>

namespace alembra {

// Whether a journal folder's state file, and every folder on the way to it, are the user's own and nobody else may
// change them: a state another user made, moved away or put back could have a gathering sent twice, or never.
// Failed, with a sentence naming the first that is not.
FileOutcome check_own_state(const std::filesystem::path& state_file);

} // namespace alembra
