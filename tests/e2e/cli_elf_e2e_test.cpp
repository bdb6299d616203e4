// An avr-gcc program that keeps its text in EEPROM and sets its own fuses
// and lock bits, built here, programmed from its ELF file into the virtual
// box's ATmega328; the box backed up into an ELF file that simavr runs
// (simavr loads .eeprom from it, so the text it prints proves the EEPROM
// arrived); and the backup restored into a fresh virtual target.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "core/processors.h"
#include "tests/e2e/cli_sim.h"
#include "tests/support/find_tool.h"

namespace zembo::e2e {
namespace {

using ::testing::HasSubstr;
using zembo::testing::findTool;
using zembo::testing::runProgram;

// FUSES_LINE is replaced per test. Low 0xE2: the internal 8 MHz oscillator
// without CKDIV8; high 0xD1: EESAVE programmed; lock 0xEF: BLB12, which
// leaves the chip readable through the box.
const char* const kAppSource = R"(#include <avr/eeprom.h>
#include <avr/interrupt.h>
#include <avr/io.h>
#include <avr/signature.h>
#include <avr/sleep.h>

FUSES_LINE
LOCKBITS = 0xEF;

char EEMEM text[] = "Hello from the EEPROM of the ATmega328\n";

static void put(char c) {
    while (!(UCSR0A & (1 << UDRE0))) {
    }
    UDR0 = c;
}

int main(void) {
    UBRR0H = 0;
    UBRR0L = 8;
    UCSR0B = 1 << TXEN0;
    UCSR0C = (1 << UCSZ01) | (1 << UCSZ00);
    for (const char* p = text;; ++p) {
        const char c = (char)eeprom_read_byte((const uint8_t*)p);
        if (c == 0) {
            break;
        }
        put(c);
    }
    while (!(UCSR0A & (1 << TXC0))) {
    }
    /* Sleeping with interrupts off ends the simulation. */
    cli();
    sleep_enable();
    sleep_cpu();
    for (;;) {
    }
}
)";

const char* const kGoodFuses = "FUSES = {.low = 0xE2, .high = 0xD1, .extended = 0xFD};";

struct Tools {
    std::string gcc = findTool("avr-gcc");
    std::string objcopy = findTool("avr-objcopy");
    std::string simavr = findTool("simavr");
};

class CliElf : public CliSim {
  protected:
    void SetUp() override {
        CliSim::SetUp();
        // The set-up script installs these; a machine without them must
        // not pass quietly.
        ASSERT_FALSE(tools.gcc.empty() || tools.objcopy.empty() || tools.simavr.empty())
            << "avr-gcc, avr-objcopy and simavr are needed: run scripts/setup.sh";
    }

    // Builds the program with `fuses` for the ATmega328 into NAME.elf.
    fs::path build(const std::string& name, const std::string& fuses) {
        std::string source = kAppSource;
        source.replace(source.find("FUSES_LINE"), 10, fuses);
        std::ofstream(file(name + ".c")) << source;
        const fs::path elf = file(name + ".elf");
        const CliRun run = runProgram(
            tools.gcc, {"-mmcu=atmega328", "-Os", "-o", elf.string(), file(name + ".c").string()},
            std::chrono::seconds(60));
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return elf;
    }

    // The bytes of sections as avr-objcopy puts them out, from address 0.
    Bytes sections(const fs::path& elf, std::vector<std::string> names, const std::string& out) {
        std::vector<std::string> args = {"-O", "binary"};
        for (const std::string& n : names) {
            args.insert(args.end(), {"-j", n});
        }
        if (names.size() == 1 && names[0] != ".text") {
            args.insert(args.end(), {"--change-section-lma", names[0] + "=0"});
        }
        args.insert(args.end(), {elf.string(), file(out).string()});
        const CliRun run = runProgram(tools.objcopy, args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return readBytes(file(out));
    }

    Bytes targetEeprom() const { return readBytes(stateDir / "target-eeprom.bin"); }

    Tools tools;
};

// `whole` begins with `part`; the rest is erased.
::testing::AssertionResult holdsThenErased(const Bytes& whole, const Bytes& part) {
    if (whole.size() < part.size()) {
        return ::testing::AssertionFailure() << "only " << whole.size() << " bytes";
    }
    for (std::size_t i = 0; i < whole.size(); ++i) {
        const uint8_t want = i < part.size() ? part[i] : 0xFF;
        if (whole[i] != want) {
            return ::testing::AssertionFailure()
                   << "byte " << i << " is " << int(whole[i]) << ", not " << int(want);
        }
    }
    return ::testing::AssertionSuccess();
}

TEST_F(CliElf, ProgramBackupAndRestoreCarryEveryMemory) {
    const fs::path app = build("app", kGoodFuses);
    const Bytes flash = sections(app, {".text", ".data"}, "flash.bin");
    const Bytes eeprom = sections(app, {".eeprom"}, "eeprom.bin");
    ASSERT_FALSE(flash.empty());
    ASSERT_EQ(eeprom.size(), 40u);

    // The file names its processor: no --processor.
    startSim({"--processor", std::to_string(kATmega328)});
    CliRun run = cli({"program", app.string(), "--verify", "--lang", "en"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    stopSim();
    EXPECT_TRUE(holdsThenErased(targetFlash(), flash));
    EXPECT_TRUE(holdsThenErased(targetEeprom(), eeprom));
    const nlohmann::json programmed = target();
    EXPECT_EQ(programmed["fuse_low"], 0xE2);
    EXPECT_EQ(programmed["fuse_high"], 0xD1);
    EXPECT_EQ(programmed["fuse_ext"], 0xFD);
    EXPECT_EQ(programmed["lock"], 0xEF);

    startSim({"--processor", std::to_string(kATmega328)});
    const fs::path backup = file("backup.elf");
    run = cli({"backup", backup.string(), "--lang", "en"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("processor  ATMEGA 328\n"));
    EXPECT_THAT(run.out, HasSubstr("signature  1E 95 14\n"));
    EXPECT_THAT(run.out, HasSubstr("eeprom     1024 bytes\n"));
    EXPECT_THAT(run.out, HasSubstr("fuses      low 0xE2 high 0xD1 extended 0xFD\n"));
    EXPECT_THAT(run.out, HasSubstr("lock       0xEF\n"));
    stopSim();
    // The backup is the chip, byte for byte, as the tool chain reads it.
    EXPECT_EQ(sections(backup, {".text"}, "b-flash.bin"), targetFlash());
    EXPECT_EQ(sections(backup, {".eeprom"}, "b-eeprom.bin"), targetEeprom());
    EXPECT_EQ(sections(backup, {".fuse"}, "b-fuse.bin"), (Bytes{0xE2, 0xD1, 0xFD}));
    EXPECT_EQ(sections(backup, {".lock"}, "b-lock.bin"), (Bytes{0xEF}));
    EXPECT_EQ(sections(backup, {".signature"}, "b-sig.bin"), (Bytes{0x14, 0x95, 0x1E}));

    // simavr runs the backup, its EEPROM included.
    run = runProgram(tools.simavr, {"-m", "atmega328", "-f", "8000000", backup.string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("Hello from the EEPROM of the ATmega328"));

    // A fresh virtual target takes the backup back whole.
    const Bytes chipFlash = targetFlash();
    const Bytes chipEeprom = targetEeprom();
    fs::remove_all(stateDir);
    fs::create_directories(stateDir);
    startSim({"--processor", std::to_string(kATmega328)});
    run = cli({"restore", backup.string(), "--lang", "en"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    stopSim();
    EXPECT_EQ(targetFlash(), chipFlash);
    EXPECT_EQ(targetEeprom(), chipEeprom);
    const nlohmann::json restored = target();
    for (const char* key : {"fuse_low", "fuse_high", "fuse_ext", "lock"}) {
        EXPECT_EQ(restored[key], programmed[key]) << key;
    }
}

TEST_F(CliElf, AnotherChipsSignatureIsRefusedUnlessForced) {
    // Built for the 328P: its .signature is 1E 95 0F, the box's 328 says
    // 1E 95 14.
    std::ofstream(file("p.c")) << "#include <avr/signature.h>\nint main(void) { return 0; }\n";
    CliRun run = runProgram(
        tools.gcc, {"-mmcu=atmega328p", "-Os", "-o", file("p.elf").string(), file("p.c").string()},
        std::chrono::seconds(60));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    startSim({"--processor", std::to_string(kATmega328)});
    for (const char* command : {"program", "restore"}) {
        run = cli({command, file("p.elf").string(), "--lang", "en"});
        EXPECT_EQ(run.exitCode, 1) << command;
        EXPECT_THAT(run.err, HasSubstr("The target's signature 1E 95 14 differs from the file's "
                                       ".signature 1E 95 0F --> nothing done"))
            << command;
    }
    stopSim();
    EXPECT_EQ(target()["erase_count"], 0);

    startSim({"--processor", std::to_string(kATmega328)});
    // Without .fuse the settings' fuses are written, as for other files.
    run = cli({"program", file("p.elf").string(), "--force", "--fuses", "0x62,0xD9,0xFF", "--lang",
               "en"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("going on (--force)"));
    stopSim();
    EXPECT_EQ(target()["erase_count"], 1);
}

// Fuses in the file that would shut the box out of the chip: refused
// before the erase without --allow-lockout, written with it.
TEST_F(CliElf, LockoutFusesInTheFileNeedTheConfirmation) {
    const struct {
        const char* fuses;
        const char* risk;
    } cases[] = {
        {"FUSES = {.low = 0xE2, .high = 0xF9, .extended = 0xFD};", "SPIEN unprogrammed"},
        {"FUSES = {.low = 0xE2, .high = 0x59, .extended = 0xFD};", "RSTDISBL programmed"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fuses);
        const fs::path elf = build("bad" + std::to_string(n++), c.fuses);
        for (const char* command : {"program", "restore"}) {
            startSim({"--processor", std::to_string(kATmega328)});
            const CliRun run = cli({command, elf.string(), "--lang", "en"});
            stopSim();
            EXPECT_EQ(run.exitCode, 1) << command;
            EXPECT_THAT(run.err, HasSubstr(c.risk)) << command;
            EXPECT_THAT(run.err, HasSubstr("--allow-lockout")) << command;
            EXPECT_EQ(target()["erase_count"], 0) << command;
            EXPECT_EQ(target()["fuse_high"], 0xD9) << command;
        }
    }
    startSim({"--processor", std::to_string(kATmega328)});
    const CliRun run =
        cli({"program", file("bad1.elf").string(), "--allow-lockout", "--lang", "en"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    stopSim();
    EXPECT_EQ(target()["fuse_high"], 0x59);
}

}  // namespace
}  // namespace zembo::e2e
