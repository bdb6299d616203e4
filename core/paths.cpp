#include "core/paths.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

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

fs::path installedModuleDirectory(const fs::path& executableDir) {
    return executableDir / ZEMBO_INSTALLED_MODULE_DIR;
}

bool isInstalledProgram(const fs::path& executableDir) {
    std::error_code ec;
    return fs::is_directory(installedModuleDirectory(executableDir), ec);
}

fs::path settingsDirectory(const fs::path& executableDir) {
    if (!isInstalledProgram(executableDir) && ::access(executableDir.c_str(), W_OK) == 0) {
        return executableDir;
    }
    fs::path base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = fs::path(home) / ".config";
    } else {
        return executableDir;
    }
    const fs::path dir = base / "zembo";
    std::error_code ec;
    fs::create_directories(dir, ec);
    return dir;
}

}  // namespace zembo
