// zembo-cli fuses and eeprom against zembo-sim, and what the virtual box
// holds afterwards.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "core/processors.h"
#include "tests/e2e/cli_sim.h"
#include "tests/formats/elf_builder.h"

namespace zembo::e2e {
namespace {

using ::testing::HasSubstr;

// The wire count the sim writes at its stop when no byte went either way; a run refused before the
// link opens leaves exactly this.
const std::string kNothingOnTheWire = "{\"from_host\":0,\"to_host\":0}\n";

// A fresh virtual ATmega328 reads low 0x62, high 0xD9, extended and lock 0xFF. A fuse bit reads
// programmed when it is 0: in 0xD9 (1101 1001) SPIEN, bit 5, is 0 and EESAVE, bit 3, is 1.
TEST_F(CliSim, FusesReadNamesEveryBitAndWriteShowsBeforeAfter) {
    startSim({"--processor", std::to_string(kATmega328)});
    CliRun run = cli({"fuses", "read", "--processor", "ATmega328", "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const nlohmann::json j = nlohmann::json::parse(run.out);
    EXPECT_EQ(j["low"]["value"], 0x62);
    EXPECT_EQ(j["high"]["hex"], "0xD9");
    EXPECT_EQ(j["extended"]["value"], 0xFF);
    EXPECT_EQ(j["lock"]["value"], 0xFF);
    EXPECT_EQ(j["high"]["programmed"]["SPIEN"], true);
    EXPECT_EQ(j["high"]["programmed"]["EESAVE"], false);
    EXPECT_EQ(j["low"]["programmed"]["CKDIV8"], true);
    EXPECT_EQ(j["lock"]["programmed"]["BLB12"], false);

    run = cli({"fuses", "read", "--processor", "ATmega328"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("high     0xD9\n"));
    EXPECT_THAT(run.out, HasSubstr("  SPIEN      0  programmed\n"));
    EXPECT_THAT(run.out, HasSubstr("  RSTDISBL   1  unprogrammed\n"));

    // 253 in decimal is 0xFD. From 0xD9 to 0xD1 only bit 3 (EESAVE) goes from 1 to 0, so only that
    // bit is marked changed.
    run = cli({"fuses", "write", "--high", "0xD1", "--ext", "253", "--processor", "ATmega328",
               "--lang", "en"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("high     0xD9 -> 0xD1\n"));
    EXPECT_THAT(run.out, HasSubstr("  EESAVE     1 -> 0  changed\n"));
    EXPECT_THAT(run.out, HasSubstr("  SPIEN      0 -> 0\n"));
    EXPECT_THAT(run.out, HasSubstr("extended 0xFF -> 0xFD\n"));
    // No --low was given, so the low byte is neither listed nor written.
    EXPECT_THAT(run.out, ::testing::Not(HasSubstr("low ")));
    EXPECT_THAT(run.err, HasSubstr("Fuses written and verified"));
    stopSim();
    EXPECT_EQ(target()["fuse_low"], 0x62);
    EXPECT_EQ(target()["fuse_high"], 0xD1);
    EXPECT_EQ(target()["fuse_ext"], 0xFD);
}

// Without --allow-lockout nothing is written: not by fuses write, and a
// programming run with such fuses stops before the erase.
TEST_F(CliSim, LockoutGuardRefusesWithoutTheOption) {
    // 0xF9 leaves SPIEN at 1 (unprogrammed); 0x59 (0101 1001) programs RSTDISBL, bit 7. Both runs
    // share one sim, whose state file is written only at its stop.
    startSim({"--processor", std::to_string(kATmega328)});
    for (const char* high : {"0xF9", "0x59"}) {
        CliRun run =
            cli({"fuses", "write", "--high", high, "--processor", "ATmega328", "--lang", "en"});
        EXPECT_EQ(run.exitCode, 1) << high;
        EXPECT_THAT(run.err, HasSubstr("--allow-lockout")) << high;
    }
    stopSim();
    EXPECT_EQ(target()["fuse_high"], 0xD9);

    // 0x79 (0111 1001) does both at once, and the message lists SPIEN before RSTDISBL.
    startSim();
    CliRun run =
        cli({"fuses", "write", "--high", "0x79", "--processor", "ATmega328", "--lang", "en"});
    EXPECT_THAT(run.err, HasSubstr("- SPIEN unprogrammed: serial programming switched off\n"
                                   "- RSTDISBL programmed"));
    writeBytes(file("app.bin"), makeImage(300, 2));
    // The same guard holds for fuses given to a programming run: an erase count of 0 shows it
    // stopped before the erase.
    run = cli({"program", file("app.bin").string(), "--type", "bin", "--processor", "ATmega328",
               "--fuses", "0x62,0x59,0xFF", "--lang", "en"});
    EXPECT_EQ(run.exitCode, 1);
    stopSim();
    EXPECT_EQ(target()["erase_count"], 0);
    EXPECT_EQ(target()["fuse_high"], 0xD9);

    startSim();
    // With --allow-lockout the byte that SPIEN alone would refuse is written.
    run = cli({"fuses", "write", "--high", "0xF9", "--processor", "ATmega328", "--allow-lockout"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    stopSim();
    EXPECT_EQ(target()["fuse_high"], 0xF9);
}

TEST_F(CliSim, EepromWriteReadVerifyRoundTrip) {
    // i * 13 + 5 kept to a byte: 0, 1, 2 give 5, 18, 31, and i = 20 gives 265 - 256 = 9. No two
    // neighbouring bytes are equal, so a shifted read-back would not match.
    Bytes data(1024);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i * 13 + 5);
    }
    writeBytes(file("ee.bin"), data);
    // One byte more than the 1024 of the ATmega328's EEPROM.
    Bytes big(1025, 0x11);
    writeBytes(file("big.bin"), big);

    startSim({"--processor", std::to_string(kATmega328)});
    CliRun run = cli({"eeprom", "write", file("big.bin").string(), "--type", "bin", "--processor",
                      "ATmega328", "--lang", "en"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err,
                HasSubstr("File too large for the EEPROM: 1025 bytes, the ATMEGA 328 has 1024"));
    // The read-back cannot be saved as ELF: refused before the box is asked.
    run = cli(
        {"eeprom", "read", file("back.elf").string(), "--to", "elf", "--processor", "ATmega328"});
    // A file type that cannot be written ends with exit code 2, not the 1 of a refusal.
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_THAT(run.err, HasSubstr("not a file type to write: elf"));
    EXPECT_FALSE(fs::exists(file("back.elf")));
    stopSim();
    // Neither refusal reached the box: the wire count after the stop is that of an idle link.
    EXPECT_EQ(readFile(root / "wire.json"), kNothingOnTheWire);

    startSim();
    run = cli({"eeprom", "write", file("ee.bin").string(), "--type", "bin", "--processor",
               "ATmega328", "--lang", "en"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    stopSim();
    // The box's EEPROM state file holds the 1024 bytes exactly.
    EXPECT_EQ(readBytes(stateDir / "target-eeprom.bin"), data);

    startSim();
    run = cli({"eeprom", "read", file("back.hex").string(), "--processor", "ATmega328"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    run = cli({"eeprom", "verify", file("ee.bin").string(), "--type", "bin", "--processor",
               "ATmega328", "--lang", "en"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("EEPROM and file are equal"));
    // What was read back, as Intel HEX, writes the same bytes again.
    run = cli({"eeprom", "verify", file("back.hex").string(), "--processor", "ATmega328"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // A locked chip: the lock message, and no file.
    run = cli({"lock", "--processor", "ATmega328"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    run = cli({"eeprom", "read", file("locked.bin").string(), "--processor", "ATmega328", "--lang",
               "en"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("EEPROM locked"));
    EXPECT_FALSE(fs::exists(file("locked.bin")));
    stopSim();
}

// An ELF file's EEPROM is its .eeprom section; its program code written
// into the EEPROM would still read back equal and pass for "written".
TEST_F(CliSim, EepromWriteAndVerifyTakeAnElfFilesEepromSection) {
    const std::string eeprom = "Settings kept in the EEPROM";
    test::TestElf app = test::avrGccLayout();
    // Section 3 of this layout is its .eeprom; the code-only file below removes the same index.
    app.sections[3].bytes = eeprom;
    std::ofstream(file("app.elf"), std::ios::binary) << app.bytes();
    // avr-objcopy -j .eeprom -O elf32-avr: the EEPROM alone, no program memory.
    test::TestElf eepromOnly;
    // 0x810000 is the address avr-gcc gives the EEPROM in an ELF file; the section holds the two
    // bytes "EE".
    eepromOnly.sections = {{".eeprom", 0x810000, "EE", 0x810000u}};
    std::ofstream(file("eeprom-only.elf"), std::ios::binary) << eepromOnly.bytes();
    test::TestElf codeOnly = test::avrGccLayout();
    codeOnly.sections.erase(codeOnly.sections.begin() + 3);
    std::ofstream(file("code-only.elf"), std::ios::binary) << codeOnly.bytes();

    startSim({"--processor", std::to_string(kATmega328)});
    CliRun run = cli({"eeprom", "write", file("code-only.elf").string(), "--processor", "ATmega328",
                      "--lang", "en"});
    EXPECT_EQ(run.exitCode, 1);
    // The whole of standard error is this one line, and the box never hears a byte.
    EXPECT_EQ(run.err,
              "The ELF file " + file("code-only.elf").string() + " has no .eeprom section\n");
    stopSim();
    EXPECT_EQ(readFile(root / "wire.json"), kNothingOnTheWire);

    startSim();
    run = cli({"eeprom", "write", file("app.elf").string(), "--processor", "ATmega328"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    run = cli(
        {"eeprom", "verify", file("app.elf").string(), "--processor", "ATmega328", "--lang", "en"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("EEPROM and file are equal"));
    // The other file's EEPROM differs in its first two bytes.
    run = cli({"eeprom", "verify", file("eeprom-only.elf").string(), "--processor", "ATmega328",
               "--lang", "en"});
    // "EE" against the "Se" the target holds from app.elf.
    EXPECT_EQ(run.exitCode, 1);
    stopSim();
    // The 27 bytes of the string, then 0xFF to the end of the 1024.
    Bytes want(1024, 0xFF);
    std::copy(eeprom.begin(), eeprom.end(), want.begin());
    EXPECT_EQ(readBytes(stateDir / "target-eeprom.bin"), want);

    startSim();
    run = cli({"eeprom", "write", file("eeprom-only.elf").string(), "--processor", "ATmega328"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    stopSim();
    // Writing the two-byte section changes only bytes 0 and 1; the rest of the earlier string
    // stays.
    want[0] = 'E';
    want[1] = 'E';
    EXPECT_EQ(readBytes(stateDir / "target-eeprom.bin"), want);
}

}  // namespace
}  // namespace zembo::e2e
