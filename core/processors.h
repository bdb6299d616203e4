#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace zembo {

// Processor codes.
inline constexpr int32_t kAT89S8252 = 0;
inline constexpr int32_t kAT90S1200 = 1;
inline constexpr int32_t kAT90S2313 = 2;
inline constexpr int32_t kAT90S2323 = 3;
inline constexpr int32_t kAT90S4414 = 4;
inline constexpr int32_t kAT90S8515 = 5;
inline constexpr int32_t kAT90S4433 = 6;
inline constexpr int32_t kAT90S8535 = 7;
inline constexpr int32_t kATmega8 = 20;
inline constexpr int32_t kATmega16 = 21;
inline constexpr int32_t kATmega8515 = 22;
inline constexpr int32_t kATmega32 = 23;
inline constexpr int32_t kATmega64 = 24;
inline constexpr int32_t kATmega128 = 25;
inline constexpr int32_t kATmega103 = 26;
inline constexpr int32_t kATmega161 = 27;
inline constexpr int32_t kATmega323 = 28;
inline constexpr int32_t kAT90PWM3 = 29;
inline constexpr int32_t kAT90PWM316 = 30;
inline constexpr int32_t kATmega164 = 31;
inline constexpr int32_t kATmega324 = 32;
inline constexpr int32_t kAT90CAN128 = 33;
inline constexpr int32_t kATmega328 = 34;
inline constexpr int32_t kATtiny2313 = 40;
inline constexpr int32_t kATtiny13 = 50;
inline constexpr int32_t kATtiny45 = 51;
inline constexpr int32_t kATtiny25 = 52;
inline constexpr int32_t kATtiny44 = 53;
inline constexpr int32_t kATtiny24 = 54;
inline constexpr int32_t kCpuGen64mb = 238;
inline constexpr int32_t kCpuGen32mb = 239;
inline constexpr int32_t kCpuGen16mb = 240;
inline constexpr int32_t kCpuGen8mb = 241;
inline constexpr int32_t kCpuGen4mb = 242;
inline constexpr int32_t kCpuGen2mb = 243;
inline constexpr int32_t kCpuGen1mb = 244;
inline constexpr int32_t kCpuGen512kb = 245;
inline constexpr int32_t kCpuGen256kb = 246;
inline constexpr int32_t kCpuGen128kb = 247;
inline constexpr int32_t kCpuGen64kb = 248;
inline constexpr int32_t kCpuGen32kb = 249;
inline constexpr int32_t kCpuGen16kb = 250;

// The numbering's old family ranges. Callers ask processorFamily() and the
// questions below; the ranges only give a family to a code no row has.
inline constexpr int32_t kClassicFirst = 0;
inline constexpr int32_t kClassicLast = 19;
inline constexpr int32_t kMegaFirst = 20;
inline constexpr int32_t kMegaLast = 39;
inline constexpr int32_t kTinyLast = 59;
inline constexpr int32_t kCpuGenStart = 230;
inline constexpr int32_t kCpuGenEnd = 250;

// Programmer type codes the box reports.
inline constexpr int32_t kStandard8kProgrammer = 162;
inline constexpr int32_t kZemboFirmware = 164;
inline constexpr int32_t kZemboBootloader = 165;

// How the box drives a processor.
enum class ProcessorFamily {
    // The AT90S parts and the kAT89S8252: programmed byte by byte, no fuses,
    // the lock by its own command.
    Classic,
    // The ATmega parts and the AT90PWM/AT90CAN parts that program like them.
    Mega,
    Tiny,
    // The generic CPU-IDs of the signature block: no Atmel part.
    Generic,
    None,
};

// A processor's three signature bytes as the data sheets give them.
using SignatureBytes = std::array<uint8_t, 3>;

// Everything the program knows of one processor. A new processor is one row
// of the catalogue (and, for an AVR, its row of the generated chip memories
// in core/chip_memories_table.cpp).
struct ProcessorInfo {
    int32_t code;
    const char* constant;
    const char* name;
    ProcessorFamily family;
    int32_t sizeBytes;
    int32_t pageBytes;
    bool extendedFuse;
    // What the chip reports when asked; a processor sold in variants with
    // their own signature (A, P, PA) has one each. Unused places are 0 0 0,
    // which no Atmel part reports.
    std::array<SignatureBytes, 3> signatures;
    // The longest time one EEPROM byte takes (tWD_EEPROM), in microseconds;
    // 0 where the box writes no EEPROM.
    uint32_t eepromWriteMicros;
    // The entry of the patcher's CPU-ID list: its text, and the place it
    // takes there (entries sort by it; 0 leaves the processor out of the
    // list). The CPU-ID itself is the code.
    const char* patcherText;
    int32_t patcherOrder;
};

// Every known processor, in code order.
std::span<const ProcessorInfo> processorCatalogue();
// The row of a code, or nullptr.
const ProcessorInfo* findProcessor(int32_t code);

// The published signatures of a code; empty for generic CPUs and codes the
// catalogue does not have.
std::span<const SignatureBytes> signaturesOf(int32_t code);
// The catalogue processor that reports these bytes, if any.
std::optional<int32_t> processorOfSignature(const SignatureBytes& bytes);

// The row's family. A code no row has (a file may carry one) keeps the
// family its number always had: below 20, a negative "none" included, it is
// classic.
ProcessorFamily processorFamily(int32_t code);
// Byte-programmed, without fuses: the lock takes the classic command.
bool isClassic(int32_t code);
// The page-programmed ATmega and ATtiny parts, whose fuses the job sets.
bool hasFuses(int32_t code);

std::string processorName(int32_t processor);
int32_t flashBytesOf(int32_t processor);
int32_t pageBytesOf(int32_t processor);
bool hasExtendedFuse(int32_t processor);

}  // namespace zembo
