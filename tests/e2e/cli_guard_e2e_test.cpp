// zembo-cli's lock-out guard, size checks and fuse sources against zembo-sim
// playing another chip than the job names: what reaches the virtual target.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "core/hex_text.h"
#include "core/processors.h"
#include "tests/e2e/cli_sim.h"

namespace zembo::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::string chip(int32_t code) {
    return std::to_string(code);
}

// The job names one processor, the connector carries another: --force goes
// past the signature, and the guard then judges the chip that is there.
TEST_F(CliSim, FusesWriteJudgesTheChipThatIsThere) {
    startSim({"--processor", chip(kATmega328)});
    // 0x19 is a plain high byte of an ATmega16 (JTAG and OCD on); on an
    // ATmega328 it programs RSTDISBL and DWEN.
    CliRun run =
        cli({"fuses", "write", "--processor", "ATmega16", "--high", "0x19", "--lang", "en"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("belongs to " + processorName(kATmega328) + ", not to " +
                                   processorName(kATmega16)));
    run = cli(
        {"fuses", "write", "--processor", "ATmega16", "--high", "0x19", "--force", "--lang", "en"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("- RSTDISBL programmed"));
    EXPECT_THAT(run.err, HasSubstr("- DWEN programmed"));
    EXPECT_THAT(run.err, HasSubstr("--allow-lockout"));
    stopSim();
    EXPECT_EQ(target()["fuse_high"], 0xD9);
}

// A job for an ATmega328 whose low fuse 0xE2 picks its RC oscillator
// unprograms SPIEN on an ATtiny13; the forced run stops before the erase.
TEST_F(CliSim, ForcedProgramRunIsGuardedForTheChipThatIsThere) {
    writeBytes(file("app.bin"), makeImage(300, 2));
    startSim({"--processor", chip(kATtiny13)});
    CliRun run = cli({"program", file("app.bin").string(), "--type", "bin", "--processor",
                      "ATmega328", "--fuses", "0xE2,0xD9,0xFF", "--force", "--lang", "en"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("(--force)"));
    EXPECT_THAT(run.err, HasSubstr("- SPIEN unprogrammed"));
    stopSim();
    EXPECT_EQ(target()["erase_count"], 0);
    EXPECT_EQ(target()["fuse_low"], 0x62);
}

// --force lifts the refusal of the signature, never the size checks of the
// chip that is there.
TEST_F(CliSim, ForcedImagesAndEepromFilesMustFitTheChipThatIsThere) {
    writeBytes(file("app.bin"), makeImage(28 * 1024, 3));
    writeBytes(file("ee.bin"), Bytes(1024, 0x5A));
    startSim({"--processor", chip(kATmega8)});
    CliRun run = cli({"program", file("app.bin").string(), "--type", "bin", "--processor",
                      "ATmega32", "--force", "--lang", "en"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("The image (28672 bytes) is larger than the flash of " +
                                   processorName(kATmega8) + " (8192 bytes)"));
    run = cli({"eeprom", "write", file("ee.bin").string(), "--type", "bin", "--processor",
               "ATmega328", "--force", "--lang", "en"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("File too large for the EEPROM: 1024 bytes, the " +
                                   processorName(kATmega8) + " has 512"));
    stopSim();
    EXPECT_EQ(target()["erase_count"], 0);
}

// No SPIEN in the chip's table: nothing tells whether a fuse byte shuts the
// box out, so each needs the confirmation.
TEST_F(CliSim, AChipWithoutSpienInItsTableNeedsTheConfirmation) {
    startSim({"--processor", chip(kATmega103)});
    CliRun run =
        cli({"fuses", "write", "--processor", "ATmega103", "--low", "0xC1", "--lang", "en"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("no SPIEN bit in this chip's fuse table"));
    stopSim();
    EXPECT_EQ(target()["fuse_low"], 0x62);

    startSim();
    run = cli({"fuses", "write", "--processor", "ATmega103", "--low", "0xC1", "--allow-lockout"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    stopSim();
    EXPECT_EQ(target()["fuse_low"], 0xC1);
}

// A crystal where the chip runs on its RC oscillator: a warning line with
// both choices, and the write goes on.
TEST_F(CliSim, AClockChangeIsWarnedAboutAndWritten) {
    writeBytes(file("app.bin"), makeImage(300, 2));
    startSim({"--processor", chip(kATmega328)});
    const std::string warning =
        "Warning, the clock changes: CKSEL 0010 (internal oscillator) --> CKSEL 1111 (external "
        "clock or crystal)\n";
    CliRun run = cli({"program", file("app.bin").string(), "--type", "bin", "--processor",
                      "ATmega328", "--fuses", "0xFF,0xD9,0xFF", "--lang", "en"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr(warning));
    stopSim();
    EXPECT_EQ(target()["fuse_low"], 0xFF);

    startSim();
    run = cli({"fuses", "write", "--processor", "ATmega328", "--low", "0x62", "--lang", "en"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("Warning, the clock changes: CKSEL 1111 (external clock or "
                                   "crystal) --> CKSEL 0010 (internal oscillator)\n"));
    stopSim();
    EXPECT_EQ(target()["fuse_low"], 0x62);
}

// The fuses the settings remember belong to the job before: another file
// gets none of them. The file's own entry in the processor-file table gives
// its fuses again.
TEST_F(CliSim, ProgramWritesOnlyFusesItWasGiven) {
    writeBytes(file("a.bin"), makeImage(300, 2));
    writeBytes(file("b.bin"), makeImage(400, 5));
    startSim({"--processor", chip(kATmega328)});
    CliRun run = cli({"program", file("a.bin").string(), "--type", "bin", "--processor",
                      "ATmega328", "--fuses", "0xE2,0xD9,0xFD", "--lang", "en"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("Fuses from --fuses: low 0xE2, high 0xD9, extended 0xFD\n"));
    stopSim();
    EXPECT_EQ(target()["fuse_ext"], 0xFD);

    // An ATmega128 whose extended byte 0xFD would switch on its ATmega103
    // mode.
    fs::remove_all(stateDir);
    fs::create_directories(stateDir);
    startSim({"--processor", chip(kATmega128)});
    run = cli({"program", file("b.bin").string(), "--type", "bin", "--processor", "ATmega128",
               "--lang", "en"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("No fuses written: neither the file, --fuses nor the "
                                   "processor-file table names any\n"));
    EXPECT_THAT(run.err, Not(HasSubstr("Fuses from")));
    stopSim();
    EXPECT_EQ(target()["fuse_low"], 0x62);
    EXPECT_EQ(target()["fuse_high"], 0xD9);
    EXPECT_EQ(target()["fuse_ext"], 0xFF);

    fs::remove_all(stateDir);
    fs::create_directories(stateDir);
    startSim({"--processor", chip(kATmega328)});
    run = cli({"program", file("a.bin").string(), "--type", "bin", "--lang", "en"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("Fuses from the processor-file table's entry for this file: "
                                   "low 0xE2, high 0xD9, extended 0xFD\n"));
    stopSim();
    EXPECT_EQ(target()["fuse_ext"], 0xFD);
}

// The window's text, and then where the compare first found the two apart.
TEST_F(CliSim, AFailedCompareNamesTheFirstDifference) {
    Bytes image = makeImage(2000, 3);
    writeBytes(file("app.bin"), image);
    image[0x123] = static_cast<uint8_t>(image[0x123] ^ 0xFF);
    image[0x200] = static_cast<uint8_t>(image[0x200] ^ 0xFF);
    writeBytes(file("other.bin"), image);
    startSim({"--processor", chip(kATmega328)});
    CliRun run = cli({"program", file("app.bin").string(), "--type", "bin", "--processor",
                      "ATmega328", "--no-lock"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    run = cli({"verify", file("other.bin").string(), "--type", "bin", "--processor", "ATmega328",
               "--lang", "en"});
    EXPECT_EQ(run.exitCode, 1);
    const std::string expected =
        "Compare error !!! (Lock-Bits ?!?!)\nFirst difference at "
        "address 0x0123: target " +
        hexByte(static_cast<uint8_t>(image[0x123] ^ 0xFF)) + ", buffer " + hexByte(image[0x123]) +
        "\n";
    EXPECT_THAT(run.err, HasSubstr(expected));
    // The programming run's verify: without the erase, flash bits only go
    // from 1 to 0, and the target keeps 0x00 where the two images differ.
    run = cli({"program", file("other.bin").string(), "--type", "bin", "--processor", "ATmega328",
               "--no-erase", "--verify", "--lang", "en"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("Programing error / programming canceled !!!\nFirst difference "
                                   "at address 0x0123: target 0x00, buffer " +
                                   hexByte(image[0x123]) + "\n"));

    Bytes eeprom(256, 0x11);
    writeBytes(file("ee.bin"), eeprom);
    eeprom[0x42] = 0x24;
    writeBytes(file("ee-other.bin"), eeprom);
    run = cli(
        {"eeprom", "write", file("ee.bin").string(), "--type", "bin", "--processor", "ATmega328"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    run = cli({"eeprom", "verify", file("ee-other.bin").string(), "--type", "bin", "--processor",
               "ATmega328", "--lang", "en"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("EEPROM differs at address 0x0042\nFirst difference at "
                                   "address 0x0042: target 0x11, buffer 0x24\n"));
}

}  // namespace
}  // namespace zembo::e2e
