/*
 * Hands config_file_path the start path and the current directory; when either is missing, the
 * result is an empty path.
 */
#include "app/settings_location.h"

#include "app/agent_config.h"

#include <system_error>

namespace alembra {

std::filesystem::path settings_file_of_program(const char* started_as) {
    std::error_code error;
    const std::filesystem::path working_dir = std::filesystem::current_path(error);
    if (error || started_as == nullptr || *started_as == '\0') return {};
    return config_file_path(started_as, working_dir);
}

} // namespace alembra
