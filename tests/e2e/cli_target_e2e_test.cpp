// zembo-cli's target commands as a user runs them against zembo-sim, and
// what the virtual box holds afterwards.

#include <signal.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "core/processors.h"
#include "tests/e2e/cli_sim.h"

namespace zembo::e2e {
namespace {

using ::testing::HasSubstr;

struct FamilyCase {
    std::string name;
    int32_t processor;
    std::size_t imageSize;
    bool writesFuses;
};

void PrintTo(const FamilyCase& c, std::ostream* os) {
    *os << c.name;
}

class Families : public CliSim, public ::testing::WithParamInterface<FamilyCase> {};

// program, verify on an unlocked target, verify after one byte of the
// target changed, read: the whole round as a user would run it.
TEST_P(Families, ProgramVerifyRead) {
    const FamilyCase& c = GetParam();
    const std::string code = std::to_string(c.processor);
    const Bytes image = makeImage(c.imageSize, 7);
    const fs::path imageFile = file("image.bin");
    writeBytes(imageFile, image);

    startSim({"--processor", code});
    CliRun run = cli({"program", imageFile.string(), "--type", "bin", "--processor", code,
                      "--fuses", "0x62,0xD9,0xFD", "--lang", "en"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("Programming finished with no errors !!!\n"));
    stopSim();
    Bytes flash = targetFlash();
    ASSERT_EQ(flash.size(), static_cast<std::size_t>(GETPROZSIZEINBYTE(c.processor)));
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin())) << "image in the flash";
    EXPECT_TRUE(std::all_of(flash.begin() + static_cast<std::ptrdiff_t>(image.size()), flash.end(),
                            [](uint8_t b) { return b == 0xFF; }))
        << "the rest erased";
    const nlohmann::json t = target();
    EXPECT_EQ(t["lock"], 252);
    EXPECT_EQ(t["erase_count"], 1);
    if (c.writesFuses) {
        EXPECT_EQ(t["fuse_low"], 0x62);
        EXPECT_EQ(t["fuse_high"], 0xD9);
        // Only a processor with an extended fuse byte gets one.
        EXPECT_EQ(t["fuse_ext"], GETPROZEXFUSE(c.processor) ? 0xFD : 0xFF);
    }

    // Again without the lock bits, so the target can be read.
    startSim();
    run = cli({"program", imageFile.string(), "--type", "bin", "--processor", code, "--no-lock",
               "--lang", "en"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    run = cli({"verify", imageFile.string(), "--type", "bin", "--processor", code, "--lang", "en"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "Data and buffer are equal !!!\n");
    stopSim();

    flash = targetFlash();
    flash[image.size() / 2] ^= 0x01;
    writeBytes(stateDir / "target-flash.bin", flash);
    startSim();
    run = cli({"verify", imageFile.string(), "--type", "bin", "--processor", code, "--lang", "en"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("Compare error !!! (Lock-Bits ?!?!)"));

    const fs::path readFile = file("read.bin");
    run = cli({"read", readFile.string(), "--processor", code});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readBytes(readFile), flash);
}

INSTANTIATE_TEST_SUITE_P(Targets, Families,
                         ::testing::Values(FamilyCase{"ByteFamilyAT90S8515", AT90S8515, 600, false},
                                           FamilyCase{"PageFamilyATmega8", ATMEGA8, 3000, true},
                                           FamilyCase{"PageFamilyATtiny2313", TINY2313, 1500,
                                                      true}),
                         [](const auto& info) { return info.param.name; });

// A target that is another processor than the job's is refused before
// anything is erased, unless the user insists.
TEST_F(CliSim, SignatureMismatchRefusedUnlessForced) {
    const fs::path imageFile = file("image.bin");
    writeBytes(imageFile, makeImage(2000, 3));
    startSim({"--processor", std::to_string(ATMEGA32)});

    CliRun run = cli({"signature", "--processor", "ATmega328"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out,
              "signature  1E 95 02\n"
              "processor  " +
                  GETPROZNAME(ATMEGA32) + "\njob        " + GETPROZNAME(ATMEGA328) +
                  " (mismatch)\n");

    run = cli({"program", imageFile.string(), "--type", "bin", "--processor", "ATmega328", "--lang",
               "en"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("belongs to " + GETPROZNAME(ATMEGA32) + ", not to " +
                                   GETPROZNAME(ATMEGA328)));
    run = cli({"verify", imageFile.string(), "--type", "bin", "--processor", "ATmega328"});
    EXPECT_EQ(run.exitCode, 1);
    stopSim();
    EXPECT_EQ(target()["erase_count"], 0) << "nothing erased";

    startSim();
    // The settings' default fuses choose a crystal the fresh chip does not
    // run on yet: the lock-out guard wants that confirmed.
    run = cli({"program", imageFile.string(), "--type", "bin", "--processor", "ATmega328",
               "--force", "--allow-lockout", "--lang", "en"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("(--force)"));
    stopSim();
    EXPECT_EQ(target()["erase_count"], 1);
}

// Erase asks first: refused without --yes, done with it.
TEST_F(CliSim, EraseAsksFirst) {
    startSim({"--processor", std::to_string(ATMEGA32)});
    CliRun run = cli({"erase", "--processor", "ATmega32", "--lang", "en"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("--yes"));
    run = cli({"erase", "--processor", "ATmega32", "--yes", "--lang", "en"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("The AVR processor is erased !!!"));
    run = cli({"lock", "--processor", "ATmega32", "--lang", "en"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("Lock - bits are set !!!"));
    EXPECT_EQ(cli({"reset"}).exitCode, 0);
    EXPECT_EQ(cli({"stop"}).exitCode, 0);
    stopSim();
    EXPECT_EQ(target()["erase_count"], 1);
    EXPECT_EQ(target()["lock"], 0xE0);
}

// ---- faults ----

struct FaultCase {
    std::string name;
    std::vector<std::string> simOptions;
    int exitCode;
    std::string message;  // what the user reads on standard error
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class Faults : public CliSim, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(Faults, ProgramEndsWithTheMessage) {
    const FaultCase& c = GetParam();
    const Bytes image = makeImage(3000, 11);
    const fs::path imageFile = file("image.bin");
    writeBytes(imageFile, image);
    std::vector<std::string> options = c.simOptions;
    options.insert(options.end(), {"--processor", std::to_string(ATMEGA32)});
    startSim(options);
    const CliRun run = cli({"program", imageFile.string(), "--type", "bin", "--processor",
                            std::to_string(ATMEGA32), "--allow-lockout", "--lang", "en"});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_THAT(run.err, HasSubstr(c.message));
    // The settings the run wrote are whole: all 94 lines.
    const std::string settings = readFile(dataDir / "DefaultW.dat");
    EXPECT_EQ(std::count(settings.begin(), settings.end(), '\n'), 94);
    if (c.exitCode == 0) {
        stopSim();
        const Bytes flash = targetFlash();
        EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, Faults,
    ::testing::Values(FaultCase{"CorruptedChecksumRetried",
                                {"--fault", "bad-checksum:5"},
                                0,
                                "Programming finished with no errors !!!"},
                      FaultCase{"NoTarget", {"--no-target"}, 1, "Connection to AVR not ready"},
                      FaultCase{"BoxSilentMidRun",
                                {"--fault", "silent-after:300"},
                                1,
                                "Programing error / programming canceled !!!"},
                      FaultCase{"SilentBox",
                                {"--fault", "silent"},
                                1,
                                "No connection to the programmer --> check the COM port"},
                      // The bootloader answers the identification but not for a target.
                      FaultCase{"BoxInItsBootloader",
                                {"--start-in-bootloader"},
                                1,
                                "Connection to AVR not ready"}),
    [](const auto& info) { return info.param.name; });

// Files that cannot be the job: refused before the link opens, so the box
// sees nothing at all.
TEST_F(CliSim, FilesRefusedBeforeTheLinkOpens) {
    startSim({"--processor", std::to_string(TINY2313)});
    writeBytes(file("big.bin"), makeImage(2049, 4));
    CliRun run = cli({"program", file("big.bin").string(), "--type", "bin", "--processor",
                      "Tiny2313", "--lang", "en"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("The image (2049 bytes) is larger than the flash of " +
                                   GETPROZNAME(TINY2313) + " (2048 bytes)"));
    run = cli({"program", file("missing.hex").string(), "--lang", "en"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("File not found"));
    stopSim();
    EXPECT_EQ(readFile(root / "wire.json"), "{\"from_host\":0,\"to_host\":0}\n");
}

// A settings file that does not read whole is reported and left exactly as
// it was, while the command still runs on what could be read.
TEST_F(CliSim, UnreadableSettingsAreLeftAlone) {
    const std::string broken = "3\r\n\r\n2\r\nfive\r\n";
    std::ofstream(dataDir / "DefaultW.dat", std::ios::binary) << broken;
    writeBytes(file("image.bin"), makeImage(1000, 2));
    startSim({"--processor", std::to_string(ATMEGA32)});
    const CliRun run = cli({"program", file("image.bin").string(), "--type", "bin", "--processor",
                            "ATmega32", "--allow-lockout", "--lang", "en"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("DefaultW.dat"));
    EXPECT_EQ(readFile(dataDir / "DefaultW.dat"), broken);
}

// Ctrl-C in the middle of the programming pass stops it like the window's
// cancel button: the run ends with its error text and the box still
// answers afterwards.
TEST_F(CliSim, InterruptCancelsAndLeavesTheBoxUsable) {
    const fs::path imageFile = file("image.bin");
    writeBytes(imageFile, makeImage(32 * 1024, 5));
    // At the real line speed the pass takes seconds, long enough to be
    // interrupted in its middle.
    startSim({"--processor", std::to_string(ATMEGA32), "--baud", "115200"});
    bool sent = false;
    const CliRun run =
        cli({"program", imageFile.string(), "--type", "bin", "--processor",
             std::to_string(ATMEGA32), "--allow-lockout", "--lang", "en"},
            [&sent](pid_t pid, const std::string& err) {
                if (!sent && err.find("Program is running ...") != std::string::npos) {
                    ::kill(pid, SIGINT);
                    sent = true;
                }
            });
    ASSERT_TRUE(sent) << run.err;
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_THAT(run.err, HasSubstr("Programing error / programming canceled !!!"));
    const CliRun after = cli({"signature", "--processor", std::to_string(ATMEGA32)});
    EXPECT_EQ(after.exitCode, 0) << after.err;
    EXPECT_THAT(after.out, HasSubstr("(match)"));
}

}  // namespace
}  // namespace zembo::e2e
