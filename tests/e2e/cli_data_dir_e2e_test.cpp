// What zembo-cli leaves in its data directory: a command that changes
// nothing the window program keeps writes no file there, whether the box
// answers or not.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/processors.h"
#include "tests/e2e/cli_sim.h"

namespace zembo::e2e {
namespace {

std::vector<std::string> filesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

TEST_F(CliSim, ReadOnlyCommandsWriteNoFileIntoTheDataDirectory) {
    const std::vector<std::vector<std::string>> commands = {
        {"identify"},
        {"signature", "--processor", "ATmega328"},
        {"fuses", "read", "--processor", "ATmega328"},
        {"eeprom", "read", file("eeprom.bin").string(), "--processor", "ATmega328"},
        {"read", file("flash.bin").string(), "--processor", "ATmega328"},
        {"backup", file("backup.elf").string()},
        {"slots", "list"},
    };
    startSim({"--processor", std::to_string(kATmega328)});
    for (const auto& command : commands) {
        SCOPED_TRACE(command[0]);
        const CliRun run = cli(command);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(filesIn(dataDir), std::vector<std::string>{});
    }
    stopSim();

    // Through the settings' port name, without the port map in the data
    // directory: the defaults apply (here a device that is not there), and
    // the map is not written for them.
    for (const auto& command : commands) {
        SCOPED_TRACE(command[0] + " on COM3");
        std::vector<std::string> args = command;
        args.insert(args.end(), {"--port", "COM3", "--data-dir", dataDir.string()});
        const CliRun run = zembo::testing::runProgram(ZEMBO_CLI_PATH, args);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_EQ(filesIn(dataDir), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace zembo::e2e
