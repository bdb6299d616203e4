// A real AVR program, built here with avr-gcc, programmed by zembo-cli into
// the virtual box's ATmega328 and then run from the flash the box holds in
// simavr: the text it prints on its UART proves every byte arrived where the
// processor fetches it from.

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

const char* const kProgramSource = R"(#include <avr/interrupt.h>
#include <avr/io.h>
#include <avr/pgmspace.h>
#include <avr/sleep.h>

static const char text[] PROGMEM = "Hello from the programmed ATmega328\n";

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
    for (const char* p = text; pgm_read_byte(p) != 0; ++p) {
        put((char)pgm_read_byte(p));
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

// The tool's full path from PATH; empty when it is not installed.
std::string findTool(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const fs::path candidate = fs::path(dir) / name;
        if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
    }
    return {};
}

TEST_F(CliSim, RealFirmwareRunsFromTheProgrammedFlash) {
    // The set-up script installs these; a machine without them must not
    // pass this test quietly.
    const std::string gcc = findTool("avr-gcc");
    const std::string objcopy = findTool("avr-objcopy");
    const std::string simavr = findTool("simavr");
    ASSERT_FALSE(gcc.empty() || objcopy.empty() || simavr.empty())
        << "avr-gcc, avr-objcopy and simavr are needed: run scripts/setup.sh";

    std::ofstream(file("hello.c")) << kProgramSource;
    CliRun run = zembo::testing::runProgram(
        gcc,
        {"-mmcu=atmega328p", "-Os", "-o", file("hello.elf").string(), file("hello.c").string()},
        std::chrono::seconds(60));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    run = zembo::testing::runProgram(
        objcopy,
        {"-O", "ihex", "-R", ".eeprom", file("hello.elf").string(), file("hello.hex").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    startSim({"--processor", std::to_string(kATmega328)});
    run = cli({"program", file("hello.hex").string(), "--processor", "ATmega328", "--fuses",
               "0xFF,0xD9,0xFF", "--verify", "--allow-lockout", "--lang", "en"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    stopSim();

    writeBytes(file("flash.bin"), targetFlash());
    run = zembo::testing::runProgram(
        objcopy,
        {"-I", "binary", "-O", "ihex", file("flash.bin").string(), file("flash.hex").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    run = zembo::testing::runProgram(
        simavr, {"-m", "atmega328p", "-f", "16000000", file("flash.hex").string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // simavr shows the UART's line on its standard error.
    EXPECT_THAT(run.err, HasSubstr("Hello from the programmed ATmega328"));
}

}  // namespace
}  // namespace zembo::e2e
