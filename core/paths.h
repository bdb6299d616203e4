#pragma once

#include <filesystem>

namespace zembo {

// The directory of the running executable.
std::filesystem::path executableDirectory();

// Where the settings and record files live: the executable's directory, as
// the program has always done; when that directory cannot be written (an
// installation under /usr), the user's configuration folder
// ($XDG_CONFIG_HOME/zembo, else ~/.config/zembo), so nothing is lost at close.
std::filesystem::path settingsDirectory(const std::filesystem::path& executableDir);

}  // namespace zembo
