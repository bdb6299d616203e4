// `zembo-cli identify` as a user runs it against zembo-sim: two programs
// talking over a real pseudo-terminal.

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>

#include "link/port_map.h"
#include "sim/testing/sim_process.h"
#include "tests/support/run_program.h"

namespace zembo::e2e {
namespace {

namespace fs = std::filesystem;
using sim::testing::SimProcess;

using CliRun = zembo::testing::ProgramRun;

// Runs zembo-cli with runProgram's default time limit and returns its exit code and both outputs.
CliRun runCli(const std::vector<std::string>& args) {
    return zembo::testing::runProgram(ZEMBO_CLI_PATH, args);
}

class IdentifySim : public ::testing::Test {
  protected:
    // Each test gets a directory named after the process id and the test, so concurrent runs and
    // cases do not share one; remove_all first clears what an earlier run under the same pid left.
    void SetUp() override {
        dataDir = fs::temp_directory_path() /
                  ("zembo-e2e-cli-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dataDir);
        fs::create_directories(dataDir);
    }
    void TearDown() override { fs::remove_all(dataDir); }

    fs::path dataDir;
};

// json is compared only when exitCode is 0; otherwise answer picks which of the two error lines
// stderr must hold.
struct IdentifyCase {
    std::string name;
    std::vector<std::string> simOptions;
    int exitCode;
    std::string json;
    // What a device that is no kZemboFirmware answered, if anything.
    std::string answer = {};
};

void PrintTo(const IdentifyCase& c, std::ostream* os) {
    *os << c.name;
}

class IdentifySimCases : public IdentifySim, public ::testing::WithParamInterface<IdentifyCase> {};

TEST_P(IdentifySimCases, JsonAndExitCode) {
    const IdentifyCase& c = GetParam();
    SimProcess sim(c.simOptions);
    ASSERT_TRUE(sim.started()) << sim.error();
    const CliRun run =
        runCli({"identify", "--port", sim.devicePath(), "--data-dir", dataDir.string(), "--json"});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    if (c.exitCode == 0) {
        EXPECT_EQ(run.out, c.json + "\n");
        EXPECT_EQ(run.err, "");
    } else {
        // Only the reason: no identity the box never gave.
        EXPECT_EQ(run.out, "");
        // An empty answer means the device gave no reply at all, as in the Silent case;
        // OldProgrammer's 162 is quoted in the refusal.
        EXPECT_EQ(run.err, c.answer.empty()
                               ? "zembo-cli: no box answered on " + sim.devicePath() + "\n"
                               : "zembo-cli: the device on " + sim.devicePath() +
                                     " answered the identification with " + c.answer +
                                     ", which is no ZEMBO\n");
    }
    // The sim must still be running after the CLI exited and end with status 0 on SIGTERM.
    EXPECT_EQ(sim.stop(SIGTERM), 0) << "the sim outlives its client";
}

// Three cases succeed and differ only in the JSON values their sim options produce; the other two
// fail with exit code 1.
INSTANTIATE_TEST_SUITE_P(
    Boxes, IdentifySimCases,
    ::testing::Values(
        IdentifyCase{"Defaults",
                     {},
                     0,
                     R"({"PROGRTYP":164,"PGVERS":30,"PGBLVERS":12,"FLASHCODE":38,"PGFILEANZ":16})"},
        IdentifyCase{"FourSlots",
                     {"--slots", "4"},
                     0,
                     R"({"PROGRTYP":164,"PGVERS":30,"PGBLVERS":12,"FLASHCODE":38,"PGFILEANZ":4})"},
        IdentifyCase{"StartInBootloader",
                     {"--start-in-bootloader"},
                     0,
                     R"({"PROGRTYP":165,"PGVERS":0,"PGBLVERS":0,"FLASHCODE":0,"PGFILEANZ":16})"},
        IdentifyCase{"OldProgrammer", {"--old-programmer"}, 1, "", "162"},
        IdentifyCase{"Silent", {"--fault", "silent"}, 1, ""}),
    [](const auto& test) { return test.param.name; });

// The settings' port name reaches the sim through the map file in the data
// directory.
TEST_F(IdentifySim, PortNameThroughTheMapFile) {
    SimProcess sim({"--flash", "8", "--firmware-version", "27"});
    ASSERT_TRUE(sim.started()) << sim.error();
    // The map file sends the name COM7 to the pseudo-terminal with one NAME=path line, so --port
    // COM7 reaches the sim.
    std::ofstream(dataDir / PortMap::kPortMapFileName) << "COM7=" << sim.devicePath() << "\n";
    const CliRun run = runCli({"identify", "--port", "COM7", "--data-dir", dataDir.string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Without --json the fields come as a table, each name padded to a column, one per line.
    EXPECT_EQ(run.out,
              "PROGRTYP   164\n"
              "PGVERS     27\n"
              "PGBLVERS   12\n"
              "FLASHCODE  40\n"
              "PGFILEANZ  16\n");
}

}  // namespace
}  // namespace zembo::e2e
