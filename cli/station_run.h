#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace zembo::cli {

// The data directory `given` names, or the program's; empty (and the
// reason printed) when it is missing.
std::optional<std::filesystem::path> dataDirectory(const std::string& given);

// The settings' AKTVLSERNR, which a serial rule without "first" starts at.
uint64_t settingsSerial(const std::filesystem::path& dataDir);

// zembo-cli station run: the production station on one or more boxes.
void addStationRun(CLI::App& station, int& exitCode);

}  // namespace zembo::cli
