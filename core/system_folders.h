#pragma once

#include <filesystem>

namespace zembo {

// The folders the system gives a program, asked of it the system's way.

// Where the user's programs keep their settings: $XDG_CONFIG_HOME, else
// ~/.config; on Windows %APPDATA%. Empty when the environment names none.
std::filesystem::path userConfigurationFolder();

// True when the program may create files in `folder`.
bool folderIsWritable(const std::filesystem::path& folder);

}  // namespace zembo
