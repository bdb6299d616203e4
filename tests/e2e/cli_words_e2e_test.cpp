// zembo-cli's own checks and words against zembo-sim: the start-up values
// without a settings file, the signature warnings, the system's reason
// beside the fixed texts, and how Ctrl-C ends the reading commands.

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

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
    startSim({"--processor", std::to_string(kATmega328)});
    CliRun run = cli({"signature"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_THAT(run.out, HasSubstr("\njob        " + processorName(kAT90S8515) + " (mismatch)\n"));
    run = cli({"slots", "list"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("P.: 1 --> Frei\n"));
    EXPECT_THAT(run.out, Not(HasSubstr("Empty")));
    EXPECT_FALSE(fs::exists(dataDir / "DefaultW.dat"));
}

// A signature the table knows is named as such even when the job's
// processor has no entry to compare it with.
TEST_F(CliSim, SignatureOfAKnownTargetBesideAJobWithoutEntry) {
    startSim({"--processor", std::to_string(kATmega8)});
    const std::string generic = std::to_string(kCpuGen64kb);
    CliRun run = cli({"signature", "--processor", generic});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "signature  1E 93 07\nprocessor  " + processorName(kATmega8) +
                           "\njob        " + processorName(kCpuGen64kb) +
                           " (no signature entry)\n");

    writeBytes(file("image.bin"), makeImage(100, 3));
    run = cli({"verify", file("image.bin").string(), "--type", "bin", "--processor", generic,
               "--lang", "en"});
    EXPECT_THAT(run.err,
                HasSubstr("Warning: the target's signature 1E 93 07 belongs to " +
                          processorName(kATmega8) + ", but the job's processor " +
                          processorName(kCpuGen64kb) + " has no signature entry; not checked\n"));
}

// A read-back that cannot be saved names the system's reason beneath the
// writer's fixed text.
TEST_F(CliSim, ReadIntoAMissingFolderSaysWhy) {
    startSim({"--processor", std::to_string(kATmega8)});
    const std::string out = file("no/such/folder/read.bin").string();
    const CliRun run = cli({"read", out, "--processor", "ATmega8"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("\nDisk not ready\n" + out + ": No such file or directory\n"));
}

struct InterruptCase {
    const char* name;
    std::vector<std::string> args;  // OUT is appended
    const char* running;            // the status line to interrupt
    const char* reason;             // the command's own text for the cancel
};

class CliInterrupt : public CliSim, public ::testing::WithParamInterface<InterruptCase> {};

// Ctrl-C in the middle of a read ends the command as it ends a programming
// run: the command's text, the line that says it was a cancel, exit 130 as
// for a program that SIGINT ended, and no output file. The status texts are
// English with --lang en.
TEST_P(CliInterrupt, EndsWith130AndSavesNothing) {
    const InterruptCase& c = GetParam();
    // At the real line speed a 128 KiB flash or 4 KiB EEPROM takes seconds.
    startSim({"--processor", std::to_string(kATmega128), "--baud", "115200"});
    const fs::path out = file("out.bin");
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {out.string(), "--lang", "en"});
    bool sent = false;
    const CliRun run = cli(args, [&](pid_t pid, const std::string& err) {
        if (!sent && err.find(c.running) != std::string::npos) {
            ::kill(pid, SIGINT);
            sent = true;
        }
    });
    ASSERT_TRUE(sent) << run.err;
    EXPECT_EQ(run.exitCode, 130) << run.err;
    EXPECT_THAT(run.err, HasSubstr(std::string(c.reason) + "\nCancelled with Ctrl-C\n"));
    EXPECT_FALSE(fs::exists(out));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CliInterrupt,
    ::testing::Values(InterruptCase{"Read",
                                    {"read", "--processor", "ATmega128"},
                                    "Reading ....",
                                    "Reading canceled"},
                      InterruptCase{"Backup", {"backup"}, "Reading ....", "Reading canceled"},
                      InterruptCase{"EepromRead",
                                    {"eeprom", "read", "--processor", "ATmega128"},
                                    "Reading EEPROM ...",
                                    "Cancelled"}),
    [](const auto& test) { return std::string(test.param.name); });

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
