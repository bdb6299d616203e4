// zembo-cli info and convert on ELF files, run as the separate program.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/formats/elf_builder.h"
#include "tests/support/read_file.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace zembo::test {
namespace {

using zembo::testing::readFile;
using zembo::testing::runProgram;
using zembo::testing::TempDir;

// Fixture that gives each test a fresh temporary folder holding one ELF file built by
// avrGccLayout. Every command runs as the separate zembo-cli program.
class ElfCli : public ::testing::Test {
  protected:
    TempDir dir;
    // Members are initialised in declaration order, so dir must stay declared above elf: dir.file
    // needs the folder to exist already.
    std::string elf = dir.file("app.elf");

    // The temporary ofstream is destroyed at the end of the statement, which flushes and closes
    // the file before any test body reads it. Binary mode keeps the bytes exactly as built.
    void SetUp() override { std::ofstream(elf, std::ios::binary) << avrGccLayout().bytes(); }

    zembo::testing::ProgramRun cli(const std::vector<std::string>& args) {
        return runProgram(ZEMBO_CLI_PATH, args);
    }
};

TEST_F(ElfCli, InfoSaysWhatEachSectionHolds) {
    auto run = cli({"info", elf, "--lang", "en"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // If the output holds no newline, find returns npos and npos + 1 wraps to 0. The comparison
    // then sees an empty string and fails instead of reading out of range.
    EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), "type: ELF file\n");
    const std::string sections = run.out.substr(run.out.find("sections:\n"));
    // The expected text runs to the end of the output, so this also asserts that nothing is
    // printed after the section table.
    EXPECT_EQ(sections,
              "sections:\n"
              "  .text        0x000000       6 bytes  program memory\n"
              "  .data        0x000006       2 bytes  program memory\n"
              "  .eeprom      0x810000       3 bytes  EEPROM\n"
              "  .fuse        0x820000       3 bytes  fuses: low 0xE2, high 0xD9, extended 0xFD\n"
              "  .lock        0x830000       1 byte   lock bits: 0xFC\n"
              "  .signature   0x840000       3 bytes  signature: 1E 95 14 (ATMEGA 328)\n");

    // Without --lang the type name comes out in German. The stop address 7 is the last byte of
    // .text (6 bytes at 0) plus .data (2 bytes at 6).
    run = cli({"info", elf, "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto j = nlohmann::json::parse(run.out);
    EXPECT_EQ(j["type"], "ELF - Datei");
    EXPECT_EQ(j["MEMSTOPADR"], 7);
    EXPECT_EQ(j["elf"]["flags"], 5);
    EXPECT_EQ(j["elf"]["sections"][1]["name"], ".data");
    EXPECT_EQ(j["elf"]["sections"][1]["address"], 6);
    EXPECT_EQ(j["elf"]["sections"][1]["memory"], "flash");
    EXPECT_EQ(j["elf"]["eeprom_bytes"], 3);
    // 226, 217 and 253 are the decimal forms of the fuse bytes 0xE2, 0xD9 and 0xFD that the text
    // form printed above.
    EXPECT_EQ(j["elf"]["fuses"], nlohmann::json::parse(R"({"low":226,"high":217,"extended":253})"));
    EXPECT_EQ(j["elf"]["lock"], 0xFC);
    EXPECT_EQ(j["elf"]["signature"], "1E 95 14");
    EXPECT_EQ(j["elf"]["processor"], "ATMEGA 328");

    // Other files have no such object.
    run = cli({"convert", elf, dir.file("app.hex"), "--to", "intel"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Intel HEX written by convert is read back to show that the "elf" key appears only for ELF
    // input.
    run = cli({"info", dir.file("app.hex"), "--json"});
    EXPECT_FALSE(nlohmann::json::parse(run.out).contains("elf"));
}

TEST_F(ElfCli, ConvertReadsButNeverWritesElf) {
    auto run = cli({"convert", elf, dir.file("app.bin"), "--to", "bin"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Only the 8 program-memory bytes (.text 6 and .data 2) reach the binary. EEPROM, fuse, lock
    // and signature sections are left out.
    EXPECT_EQ(readFile(dir.file("app.bin")), std::string("\x0C\x94\x34\x00\x11\x24\xAA\xBB", 8));
    for (const char* to : {"elf", "9"}) {
        run = cli({"convert", elf, dir.file("x.elf"), "--to", to});
        // Both targets are usage errors, exit code 2, and no output file may be left behind.
        EXPECT_EQ(run.exitCode, 2) << to;
        EXPECT_FALSE(std::filesystem::exists(dir.file("x.elf")));
    }
    // A file that is no ELF file read as one.
    std::ofstream(dir.file("text.elf")) << ":00000001FF\r\n";
    // --type elf forces the ELF reader on Intel HEX text, so the reader's refusal goes to standard
    // error with exit code 1.
    run = cli({"info", dir.file("text.elf"), "--type", "elf", "--lang", "en"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "Not an ELF file\n");
}

}  // namespace
}  // namespace zembo::test
