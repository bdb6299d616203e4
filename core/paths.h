#pragma once

#include <filesystem>

namespace zembo {

// The directory of the running executable.
std::filesystem::path executableDirectory();

// The folder an installation keeps the serial-port module in, seen from
// the folder of the programs it installed.
std::filesystem::path installedModuleDirectory(const std::filesystem::path& executableDir);

// True for a program an installation put in place (cmake --install, the
// package): its folder has the installation's module folder beside it. A
// build tree or a copy of the programs in a folder of their own is no
// installation.
bool isInstalledProgram(const std::filesystem::path& executableDir);

// Where the settings and record files live: the executable's directory, as
// the program has always done, for a build tree or a copy of its own. An
// installed program keeps them in the user's configuration folder
// ($XDG_CONFIG_HOME/zembo, else ~/.config/zembo) whoever runs it: even the
// superuser, who could write into /usr/bin, must not. So does a program
// whose folder cannot be written, so that nothing is lost at close.
std::filesystem::path settingsDirectory(const std::filesystem::path& executableDir);

}  // namespace zembo
