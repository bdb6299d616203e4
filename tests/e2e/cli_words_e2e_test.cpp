// zembo-cli's own checks and words against zembo-sim: the start-up values
// without a settings file, the signature warnings, and the system's reason
// beside the fixed texts.

#include <gtest/gtest.h>

#include <string>

#include "core/processors.h"
#include "tests/e2e/cli_sim.h"
#include "tests/support/run_program.h"

namespace zembo::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Without a settings file the read-only commands start where the window
// program starts (German, processor code 5) and still write no file.
TEST_F(CliSim, WithoutSettingsTheStartUpDefaultsApply) {
    startSim({"--processor", std::to_string(ATMEGA328)});
    CliRun run = cli({"signature"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("\njob        " + GETPROZNAME(AT90S8515) + " (mismatch)\n"));
    run = cli({"slots", "list"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("P.: 1 --> Frei\n"));
    EXPECT_THAT(run.out, Not(HasSubstr("Empty")));
    EXPECT_FALSE(fs::exists(dataDir / "DefaultW.dat"));
}

// A signature the table knows is named as such even when the job's
// processor has no entry to compare it with.
TEST_F(CliSim, SignatureOfAKnownTargetBesideAJobWithoutEntry) {
    startSim({"--processor", std::to_string(ATMEGA8)});
    const std::string generic = std::to_string(CPU_GEN_64KB);
    CliRun run = cli({"signature", "--processor", generic});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "signature  1E 93 07\nprocessor  " + GETPROZNAME(ATMEGA8) + "\njob        " +
                           GETPROZNAME(CPU_GEN_64KB) + " (no signature entry)\n");

    writeBytes(file("image.bin"), makeImage(100, 3));
    run = cli({"verify", file("image.bin").string(), "--type", "bin", "--processor", generic,
               "--lang", "en"});
    EXPECT_THAT(run.err,
                HasSubstr("Warning: the target's signature 1E 93 07 belongs to " +
                          GETPROZNAME(ATMEGA8) + ", but the job's processor " +
                          GETPROZNAME(CPU_GEN_64KB) + " has no signature entry; not checked\n"));
}

// A read-back that cannot be saved names the system's reason beneath the
// writer's fixed text.
TEST_F(CliSim, ReadIntoAMissingFolderSaysWhy) {
    startSim({"--processor", std::to_string(ATMEGA8)});
    const std::string out = file("no/such/folder/read.bin").string();
    const CliRun run = cli({"read", out, "--processor", "ATmega8"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("\nDisk not ready\n" + out + ": No such file or directory\n"));
}

// A --port device that does not exist: the fixed text, then why.
TEST(CliPort, MissingDeviceAddsTheSystemsReason) {
    const fs::path dir =
        fs::temp_directory_path() / ("zembo-cli-port-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string device = (dir / "ttyNOSUCH").string();
    const CliRun run = zembo::testing::runProgram(
        ZEMBO_CLI_PATH,
        {"signature", "--port", device, "--data-dir", dir.string(), "--lang", "en"});
    fs::remove_all(dir);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "No connection to the programmer --> check the COM port\ncannot open " +
                           device + ": No such file or directory\n");
    EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace zembo::e2e
