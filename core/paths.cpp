/*
 * Chooses the folder for settings and record files from whether the program is installed and
 * whether its own folder can be written.
 */
#include "core/paths.h"

#include <system_error>

#include "core/system_folders.h"

namespace zembo {

namespace fs = std::filesystem;

fs::path installedModuleDirectory(const fs::path& executableDir) {
    return executableDir / ZEMBO_INSTALLED_MODULE_DIR;
}

bool isInstalledProgram(const fs::path& executableDir) {
    std::error_code ec;
    return fs::is_directory(installedModuleDirectory(executableDir), ec);
}

fs::path settingsDirectory(const fs::path& executableDir) {
    if (!isInstalledProgram(executableDir) && folderIsWritable(executableDir)) {
        return executableDir;
    }
    const fs::path base = userConfigurationFolder();
    if (base.empty()) {
        return executableDir;
    }
    const fs::path dir = base / "zembo";
    std::error_code ec;
    // A failure to create the folder is ignored, and the path is returned all the same.
    fs::create_directories(dir, ec);
    return dir;
}

}  // namespace zembo
