// The files of docs/examples, used as the README uses them: the application
// programmed, stored and sent over DMX, the stand-in firmware through the
// update, and the application's source built with avr-gcc and patched.

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "core/processors.h"
#include "tests/e2e/cli_sim.h"

namespace zembo::e2e {
namespace {

using ::testing::HasSubstr;

// Every test reads the example files from this directory but writes nothing into it: copies,
// conversions, read-backs, backups and builds all go to paths from file().
const fs::path kExamples = ZEMBO_EXAMPLES_DIR;

// The helpers run ZEMBO_CLI_PATH directly through runProgram, so they need no simulator, unlike
// the cli() calls in the tests, which sit between startSim and stopSim.
class ExampleFiles : public CliSim {
  protected:
    // The example application as a user copies it, and its bytes.
    fs::path copyOfBlink() {
        const fs::path copy = file("blink.hex");
        // copy_file with default options throws when the destination already exists, so this
        // helper can be called only once per test.
        fs::copy_file(kExamples / "blink-atmega328.hex", copy);
        return copy;
    }
    Bytes bytesOf(const fs::path& hex) {
        // The output is named after the input's stem, so blink.hex becomes blink.bin in the test's
        // files.
        const fs::path bin = file(hex.stem().string() + ".bin");
        const CliRun run = zembo::testing::runProgram(
            ZEMBO_CLI_PATH, {"convert", hex.string(), bin.string(), "--to", "bin"});
        // A failed conversion is recorded but does not stop the helper; the file is still read and
        // returned, and the caller's comparisons still run.
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return readBytes(bin);
    }
    nlohmann::json info(const fs::path& hex) {
        const CliRun run =
            zembo::testing::runProgram(ZEMBO_CLI_PATH, {"info", hex.string(), "--json"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // If the output is not JSON, parse throws, and gtest reports the exception as a failure of
        // the test.
        return nlohmann::json::parse(run.out);
    }
};

// The block the README describes, as the loader reads it.
void expectBlinkBlock(const nlohmann::json& j) {
    EXPECT_EQ(j["SIGTYP"], 7);
    EXPECT_EQ(j["GTYPNR"], 7);
    EXPECT_EQ(j["APPCPUNR"], kATmega328);
    EXPECT_EQ(j["PROZFUSEL"], 0xE2);
    EXPECT_EQ(j["PROZFUSEH"], 0xD9);
    EXPECT_EQ(j["PROZFUSEE"], 0xFD);
    // The title is compared with its trailing spaces, which fill it to 20 characters.
    EXPECT_EQ(j["FILEINFO"], "Blink 1 Hz          ");
    // Above 100, or the patcher would not find it.
    EXPECT_GT(j["ADRSIGNATUR"].get<int>(), 100);
}

TEST_F(ExampleFiles, ApplicationGoesIntoTargetAndKeySlot) {
    const fs::path blink = copyOfBlink();
    const nlohmann::json j = info(blink);
    expectBlinkBlock(j);
    // The shipped file puts the block at 112; expectBlinkBlock requires only an address above 100,
    // so this exact value is checked for this file alone.
    EXPECT_EQ(j["ADRSIGNATUR"], 112);
    EXPECT_EQ(j["APPVERSNR"], 2);
    const Bytes image = bytesOf(blink);

    // The simulator takes the processor as its number, while the program command below names it as
    // text.
    startSim({"--processor", std::to_string(kATmega328)});
    CliRun run =
        cli({"program", blink.string(), "--processor", "ATmega328", "--no-lock", "--lang", "en"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    run = cli({"slots", "store", "3", blink.string(), "--lang", "en"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    run = cli({"slots", "list", "--lang", "en"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The stored title shows without its padding spaces, next to slot 3 and APPVERSNR 2.
    EXPECT_THAT(run.out, HasSubstr("P.: 3 --> Blink 1 Hz / Vers.: 2\n"));
    stopSim();

    const Bytes flash = targetFlash();
    // The target's flash may be larger than the image; this guard keeps std::equal from reading
    // past its end, and only the image's length is compared.
    ASSERT_GE(flash.size(), image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
    // The block named the fuses.
    EXPECT_EQ(target()["fuse_low"], 0xE2);
    EXPECT_EQ(target()["fuse_high"], 0xD9);
    EXPECT_EQ(target()["fuse_ext"], 0xFD);
}

TEST_F(ExampleFiles, ApplicationReachesFixturesOfItsDeviceType) {
    const fs::path blink = copyOfBlink();
    const Bytes image = bytesOf(blink);
    // The fixtures' type 7 matches the block's GTYPNR, which is why both of them are expected to
    // take the image.
    startSim({"--fixtures", "2", "--fixture-type", "7"});
    const CliRun run = cli({"dmx", "program", blink.string(), "--lang", "en"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    stopSim();
    for (int k = 1; k <= 2; ++k) {
        // The simulator saves one flash file per fixture, numbered from 1.
        const Bytes flash = readBytes(stateDir / ("fixture-" + std::to_string(k) + "-flash.bin"));
        ASSERT_GE(flash.size(), image.size()) << "fixture " << k;
        EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin())) << "fixture " << k;
        // The version each fixture records is the image's APPVERSNR of 2.
        EXPECT_EQ(readJson(stateDir / ("fixture-" + std::to_string(k) + ".json"))["version"], 2);
    }
}

TEST_F(ExampleFiles, StandInFirmwareUpdatesTheVirtualBox) {
    startSim();
    CliRun run =
        cli({"update", (kExamples / "ZEMBO2_V31_virtual-box-only.hex").string(), "--lang", "en"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    run = cli({"identify", "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // A substring match, so it depends on the exact key order and on no spaces in the JSON output.
    EXPECT_THAT(run.out, HasSubstr("\"PROGRTYP\":164,\"PGVERS\":31"));
    stopSim();
    EXPECT_EQ(readJson(stateDir / "box.json")["firmware_version"], 31);
}

// The full path of a tool from PATH; empty when it is not installed.
std::string findTool(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    // Directories are tried in PATH order and the first executable found wins; an unset PATH
    // leaves nothing to search, so the result is empty.
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const fs::path candidate = fs::path(dir) / name;
        // Empty PATH entries are skipped, and X_OK requires the file to be executable, not merely
        // present.
        if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
    }
    return {};
}

TEST_F(ExampleFiles, SourceBuildsIntoAnImageThePatcherTakes) {
    // The set-up script installs them; a machine without them must not pass
    // this test quietly.
    const std::string gcc = findTool("avr-gcc");
    const std::string objcopy = findTool("avr-objcopy");
    // This is an assertion rather than a skip, so a machine without the tools fails here.
    ASSERT_FALSE(gcc.empty() || objcopy.empty())
        << "avr-gcc and avr-objcopy are needed: run scripts/setup.sh";
    // The build lines of the README.
    const fs::path elf = file("blink.elf");
    const fs::path built = file("blink-new.hex");
    // A compile gets up to 60 seconds; F_CPU gives the 8 MHz clock the source is built for.
    CliRun run = zembo::testing::runProgram(gcc,
                                            {"-mmcu=atmega328", "-Os", "-DF_CPU=8000000UL", "-o",
                                             elf.string(), (kExamples / "blink.c").string()},
                                            std::chrono::seconds(60));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    run = zembo::testing::runProgram(objcopy,
                                     {"-O", "ihex", "-R", ".eeprom", elf.string(), built.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The block must already be complete as compiled, before any patching.
    expectBlinkBlock(info(built));

    run = zembo::testing::runProgram(
        ZEMBO_CLI_PATH, {"patch", built.string(), "--dynamic", "--cpu", "34", "--version", "2.2",
                         "--title", "Blink 1 Hz"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const nlohmann::json j = info(built);
    EXPECT_EQ(j["APPVERSNR"], 2);
    EXPECT_EQ(j["APPVERSMIN"], 2);
    EXPECT_EQ(j["DATAINFO"], "Blink 1 Hz  <Vers.: 2.2 >");
}

// The bytes of one section of an ELF file, as avr-objcopy extracts them.
Bytes sectionOf(const std::string& objcopy, const fs::path& elf, const std::string& section,
                const fs::path& out) {
    const CliRun run = zembo::testing::runProgram(
        objcopy, {"-O", "binary", "-j", section, elf.string(), out.string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return readBytes(out);
}

// The ELF example holds every memory of the chip; the README's commands
// program it whole, read its EEPROM back and back the chip up; and its
// source builds it again.
TEST_F(ExampleFiles, ElfFileGoesIntoTheChipWholeAndBuildsFromItsSource) {
    const std::string gcc = findTool("avr-gcc");
    const std::string objcopy = findTool("avr-objcopy");
    ASSERT_FALSE(gcc.empty() || objcopy.empty())
        << "avr-gcc and avr-objcopy are needed: run scripts/setup.sh";
    const fs::path elf = kExamples / "blink-atmega328.elf";
    const nlohmann::json j = info(elf)["elf"];
    EXPECT_EQ(j["eeprom_bytes"], 27);
    EXPECT_EQ(j["fuses"], (nlohmann::json{{"low", 0xE2}, {"high", 0xD9}, {"extended", 0xFD}}));
    EXPECT_EQ(j["lock"], 0xFF);
    EXPECT_EQ(j["signature"], "1E 95 14");
    const Bytes eepromSection = sectionOf(objcopy, elf, ".eeprom", file("section.eep"));
    // This assertion makes the 27-byte comparison after the read-back meaningful.
    ASSERT_EQ(eepromSection.size(), 27u);

    startSim({"--processor", std::to_string(kATmega328)});
    CliRun run = cli({"program", elf.string(), "--lang", "en"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const fs::path eeprom = file("eeprom.bin");
    run = cli({"eeprom", "read", eeprom.string(), "--processor", "ATmega328"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const fs::path backup = file("board7.elf");
    run = cli({"backup", backup.string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    stopSim();
    const Bytes read = readBytes(eeprom);
    // The read-back may cover the whole EEPROM; only its first 27 bytes, the section's length, are
    // compared.
    ASSERT_GE(read.size(), eepromSection.size());
    EXPECT_TRUE(std::equal(eepromSection.begin(), eepromSection.end(), read.begin()));
    EXPECT_EQ(target()["fuse_low"], 0xE2);
    EXPECT_EQ(target()["fuse_high"], 0xD9);
    EXPECT_EQ(target()["fuse_ext"], 0xFD);
    EXPECT_EQ(target()["lock"], 0xFF);
    const nlohmann::json b = info(backup)["elf"];
    // The backup is an ELF file too, so its fuses can be compared directly with those of the
    // shipped file.
    EXPECT_EQ(b["fuses"], j["fuses"]);
    EXPECT_EQ(b["lock"], 0xFF);

    // The build line at the top of the source.
    const fs::path built = file("built.elf");
    run = zembo::testing::runProgram(gcc,
                                     {"-mmcu=atmega328", "-Os", "-DF_CPU=8000000UL", "-o",
                                      built.string(), (kExamples / "blink_eeprom.c").string()},
                                     std::chrono::seconds(60));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Each section is extracted from both files and compared; every pass reuses the same two
    // output paths, which is harmless because each is read before the next pass writes over it.
    for (const char* section : {".text", ".eeprom", ".fuse", ".lock", ".signature"}) {
        EXPECT_EQ(sectionOf(objcopy, built, section, file("built.part")),
                  sectionOf(objcopy, elf, section, file("shipped.part")))
            << section;
    }
}

}  // namespace
}  // namespace zembo::e2e
