/*
 * POSIX answers to the executable's folder, the user's configuration folder and whether a folder
 * can be written.
 */
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "core/paths.h"
#include "core/system_folders.h"

namespace zembo {

namespace fs = std::filesystem;

fs::path executableDirectory() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) {
        return fs::current_path(ec);
    }
    return exe.parent_path();
}

fs::path userConfigurationFolder() {
    // Only an absolute XDG_CONFIG_HOME counts; with neither variable usable an empty path is
    // returned, and settingsDirectory then keeps the executable's folder.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
        return xdg;
    }
    if (const char* home = std::getenv("HOME"); home && *home) {
        return fs::path(home) / ".config";
    }
    return {};
}

bool folderIsWritable(const fs::path& folder) {
    return ::access(folder.c_str(), W_OK) == 0;
}

}  // namespace zembo
