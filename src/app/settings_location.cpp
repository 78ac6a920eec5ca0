#include "app/settings_location.h"

#include "app/agent_config.h"
#include "platform/durable_files.h"
#include "platform/program_paths.h"
#include "platform/utf8_path.h"

#include <QStandardPaths>
#include <QString>

#include <system_error>

namespace alembra {

namespace {

constexpr const char* PROGRAM_FOLDER = "Alembra Agent"; // in the user's settings and data folders

// Inside a macOS application bundle the program's folder is signed and may be moved to a read-only place by the
// system (App Translocation): the settings go to the user's own settings folder for the program.
bool inside_app_bundle(const std::filesystem::path& program) {
    return program.parent_path().filename() == "MacOS" && program.parent_path().parent_path().filename() == "Contents";
}

} // namespace

std::filesystem::path settings_file_of_program(const char* started_as) {
    const std::filesystem::path program = executable_path();
    if (!program.empty() && inside_app_bundle(program)) {
        const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        if (config.isEmpty()) return {};
        const std::filesystem::path folder = path_from_utf8(config.toStdString()) / PROGRAM_FOLDER;
        create_private_folders(folder); // not remembered then, as with any settings file that cannot be written
        return folder / CONFIG_FILE;
    }
    if (!program.empty()) return program.parent_path() / CONFIG_FILE;
    // The system could not tell: the path the program was started by, as the last resort.
    std::error_code error;
    const std::filesystem::path working_dir = std::filesystem::current_path(error);
    if (error || started_as == nullptr || *started_as == '\0') return {};
    return config_file_path(started_as, working_dir);
}

std::filesystem::path delivery_state_folder() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty()) return {};
    return path_from_utf8(data.toStdString()) / PROGRAM_FOLDER;
}

} // namespace alembra
