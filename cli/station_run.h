#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// CLI11 is header-only and costs each file that includes it several seconds
// of compiling: only the files that build options include it.
namespace CLI {
class App;
}  // namespace CLI

namespace zembo::cli {

// The data directory `given` names, or the program's; empty (and the
// reason printed) when it is missing.
std::optional<std::filesystem::path> dataDirectory(const std::string& given);

// The settings' AKTVLSERNR, which a serial rule without "first" starts at.
uint64_t settingsSerial(const std::filesystem::path& dataDir);

// Text from a job or the database as the terminal shows it: control
// characters (C0, DEL and C1) as \xNN, so that a station or operator name
// cannot move the cursor, clear the screen or retitle the window.
std::string terminalText(std::string_view text);

// zembo-cli station run: the production station on one or more boxes.
void addStationRun(CLI::App& station, int& exitCode);

}  // namespace zembo::cli
