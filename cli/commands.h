#pragma once

// CLI11 is header-only and costs each file that includes it several seconds
// of compiling: only the files that build options include it.
namespace CLI {
class App;
}  // namespace CLI

namespace zembo::cli {

// Each group adds its subcommands to the app. A subcommand's callback sets
// the exit code through `exitCode`: 0 success, 1 failure, 2 usage.
void addFileCommands(CLI::App& app, int& exitCode);
void addBoxCommands(CLI::App& app, int& exitCode);
void addTargetCommands(CLI::App& app, int& exitCode);
void addSlotCommands(CLI::App& app, int& exitCode);
void addUpdateCommands(CLI::App& app, int& exitCode);
void addPatchCommands(CLI::App& app, int& exitCode);
void addBackupCommands(CLI::App& app, int& exitCode);
void addMemoryCommands(CLI::App& app, int& exitCode);
void addStationCommands(CLI::App& app, int& exitCode);
// `zembo-cli dmx bridge`, under the dmx command addUpdateCommands makes.
void addBridgeCommand(CLI::App& dmx, int& exitCode);

}  // namespace zembo::cli
