#include "delivery/own_state.h"

#include "platform/own_files.h"

namespace alembra {

FileOutcome check_own_state(const std::filesystem::path& state_file) {
    return check_own_path(state_file);
}

} // namespace alembra
