#include "app/settings_location.h"

#include "app/agent_config.h"

#include <QCoreApplication>
#include <QString>

namespace alembra {

std::filesystem::path settings_file_of_program(const char*) {
    // The executable's own location, read wide: argv[0] comes in the ANSI code page and may lose characters.
    const QString folder = QCoreApplication::applicationDirPath();
    if (folder.isEmpty()) return {};
    return (std::filesystem::path(folder.toStdWString()) / CONFIG_FILE).make_preferred();
}

} // namespace alembra
