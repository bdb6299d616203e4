// `zembo-cli identify` as a user runs it, against a scripted box on a
// pseudo-terminal.

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "link/port_map.h"
#include "tests/link/pty_pair.h"
#include "tests/support/run_program.h"

namespace zembo::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::StartsWith;

using CliRun = zembo::testing::ProgramRun;

// Every case runs ZEMBO_CLI_PATH unless it passes its own program; the module case passes a copy
// of the binary that was moved into another folder.
CliRun runCli(const std::vector<std::string>& args, const std::string& program = ZEMBO_CLI_PATH) {
    return zembo::testing::runProgram(program, args);
}

class IdentifyCli : public ::testing::Test {
  protected:
    void SetUp() override {
        // The folder name holds the process id and the test name, so concurrent runs and the cases
        // of one run each get their own data directory.
        dataDir = fs::temp_directory_path() /
                  ("zembo_identify_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder left behind by a run that stopped before TearDown is cleared here, so each case
        // starts from an empty directory.
        fs::remove_all(dataDir);
        fs::create_directories(dataDir);
    }
    void TearDown() override { fs::remove_all(dataDir); }

    // Each case gets a fresh pseudo-terminal. Its slave path is what the CLI is told to open; a
    // PtyPeer plays the box on the other end.
    PtyPair pty;
    fs::path dataDir;
};

TEST_F(IdentifyCli, JsonOfABoxOnADevicePath) {
    PtyPeer peer(pty, programmerAnswer);
    const CliRun run =
        runCli({"identify", "--port", pty.slavePath(), "--data-dir", dataDir.string(), "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out,
              "{\"PROGRTYP\":164,\"PGVERS\":30,\"PGBLVERS\":5,\"FLASHCODE\":38,\"PGFILEANZ\":4}\n");
    EXPECT_EQ(run.err, "");
    // The data directory must stay without a settings file after a successful identify.
    EXPECT_FALSE(fs::exists(dataDir / "DefaultW.dat")) << "identify writes no settings";
}

TEST_F(IdentifyCli, PortNumberThroughTheMapFile) {
    // Only the map file written here lets the CLI turn the name COM3 into the pseudo-terminal's
    // slave path. Without the file, a COM name is a usage error, as UsageErrorsGiveTwo shows.
    std::ofstream(dataDir / PortMap::kPortMapFileName) << "COM3=" << pty.slavePath() << "\n";
    PtyPeer peer(pty, programmerAnswer);
    const CliRun run = runCli({"identify", "--port", "COM3", "--data-dir", dataDir.string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out,
              "PROGRTYP   164\n"
              "PGVERS     30\n"
              "PGBLVERS   5\n"
              "FLASHCODE  38\n"
              "PGFILEANZ  4\n");
}

TEST_F(IdentifyCli, BoxInItsBootloaderCounts) {
    // The peer answers only the probe byte 241, with 10, so every identification attempt stays
    // silent.
    PtyPeer peer(pty, [](uint8_t b) {
        return b == 241 ? std::vector<uint8_t>{10} : std::vector<uint8_t>{};
    });
    const CliRun run =
        runCli({"identify", "--port", pty.slavePath(), "--data-dir", dataDir.string(), "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // A box seen only through the probe reports 165 with zero versions and 16 slots.
    EXPECT_EQ(run.out,
              "{\"PROGRTYP\":165,\"PGVERS\":0,\"PGBLVERS\":0,\"FLASHCODE\":0,\"PGFILEANZ\":16}\n");
}

TEST_F(IdentifyCli, OldProgrammerIsNoBox) {
    PtyPeer peer(pty, [](uint8_t b) {
        // The peer answers the identification byte 193 with 162, which is rejected. Neither stdout
        // nor the exit code shows an identity.
        return b == 193 ? std::vector<uint8_t>{162} : std::vector<uint8_t>{};
    });
    const CliRun run =
        runCli({"identify", "--port", pty.slavePath(), "--data-dir", dataDir.string(), "--json"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "") << "no identity it did not give";
    EXPECT_EQ(run.err, "zembo-cli: the device on " + pty.slavePath() +
                           " answered the identification with 162, which is no ZEMBO\n");
}

// No PtyPeer is created, so nothing answers on the line.
TEST_F(IdentifyCli, SilentLineFailsWithOne) {
    // A hang would end in the runner's time limit and exit code -1.
    const CliRun run =
        runCli({"identify", "--port", pty.slavePath(), "--data-dir", dataDir.string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "zembo-cli: no box answered on " + pty.slavePath() + "\n");
}

TEST_F(IdentifyCli, MissingDeviceFailsWithOne) {
    const CliRun run =
        runCli({"identify", "--port", "/dev/zembo-no-such-device", "--data-dir", dataDir.string()});
    EXPECT_EQ(run.exitCode, 1);
    // The message only has to contain the device path. The rest of the error text is not fixed by
    // this case.
    EXPECT_NE(run.err.find("cannot open /dev/zembo-no-such-device"), std::string::npos) << run.err;
}

// The serial port comes from a module that the program looks for in its own
// directory; an installation is the program and the module in one folder.
TEST_F(IdentifyCli, SerialPortModuleIsTakenFromBesideTheProgram) {
    // The copied program starts without the serial module beside it. The first run must fail with
    // the message naming the module, the program's folder and the library path.
    const fs::path module = ZEMBO_SERIAL_MODULE_PATH;
    const fs::path installed = dataDir / "installed";
    fs::create_directories(installed);
    fs::copy_file(ZEMBO_CLI_PATH, installed / "zembo-cli");
    const std::string program = (installed / "zembo-cli").string();

    const CliRun without =
        runCli({"identify", "--port", pty.slavePath(), "--data-dir", dataDir.string()}, program);
    EXPECT_EQ(without.exitCode, 1);
    EXPECT_EQ(without.out, "");
    EXPECT_THAT(without.err,
                StartsWith("zembo-cli: the serial port needs " + module.filename().string() +
                           " in " + installed.string() + " or in the library path: "));
    EXPECT_THAT(without.err, EndsWith("\n"));

    // Once the module sits beside the program, the same binary identifies the box like the plain
    // CLI does.
    fs::copy_file(module, installed / module.filename());
    PtyPeer peer(pty, programmerAnswer);
    const CliRun with = runCli(
        {"identify", "--port", pty.slavePath(), "--data-dir", dataDir.string(), "--json"}, program);
    EXPECT_EQ(with.exitCode, 0) << with.err;
    EXPECT_EQ(with.out,
              "{\"PROGRTYP\":164,\"PGVERS\":30,\"PGBLVERS\":5,\"FLASHCODE\":38,\"PGFILEANZ\":4}\n");
}

TEST_F(IdentifyCli, UsageErrorsGiveTwo) {
    // The data directory holds no port map, so COM11 cannot be resolved. The other two calls lack
    // --port or carry an unknown option; every one of them must exit with 2.
    EXPECT_EQ(runCli({"identify", "--port", "COM11", "--data-dir", dataDir.string()}).exitCode, 2);
    EXPECT_EQ(runCli({"identify", "--data-dir", (dataDir / "none").string()}).exitCode, 2);
    EXPECT_EQ(runCli({"identify", "--bogus"}).exitCode, 2);
}

}  // namespace
}  // namespace zembo::testing
