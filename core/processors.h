#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace zembo {

// Processor codes.
inline constexpr int32_t AT89S8252 = 0;
inline constexpr int32_t AT90S1200 = 1;
inline constexpr int32_t AT90S2313 = 2;
inline constexpr int32_t AT90S2323 = 3;
inline constexpr int32_t AT90S4414 = 4;
inline constexpr int32_t AT90S8515 = 5;
inline constexpr int32_t AT90S4433 = 6;
inline constexpr int32_t AT90S8535 = 7;
inline constexpr int32_t ATMEGA8 = 20;
inline constexpr int32_t ATMEGA16 = 21;
inline constexpr int32_t ATMEGA8515 = 22;
inline constexpr int32_t ATMEGA32 = 23;
inline constexpr int32_t ATMEGA64 = 24;
inline constexpr int32_t ATMEGA128 = 25;
inline constexpr int32_t ATMEGA103 = 26;
inline constexpr int32_t ATMEGA161 = 27;
inline constexpr int32_t ATMEGA323 = 28;
inline constexpr int32_t AT90PWM3 = 29;
inline constexpr int32_t AT90PWM316 = 30;
inline constexpr int32_t ATMEGA164 = 31;
inline constexpr int32_t ATMEGA324 = 32;
inline constexpr int32_t AT90CAN128 = 33;
inline constexpr int32_t ATMEGA328 = 34;
inline constexpr int32_t TINY2313 = 40;
inline constexpr int32_t ATINY13 = 50;
inline constexpr int32_t ATINY45 = 51;
inline constexpr int32_t ATINY25 = 52;
inline constexpr int32_t ATINY44 = 53;
inline constexpr int32_t ATINY24 = 54;
inline constexpr int32_t CPU_GEN_64MB = 238;
inline constexpr int32_t CPU_GEN_32MB = 239;
inline constexpr int32_t CPU_GEN_16MB = 240;
inline constexpr int32_t CPU_GEN_8MB = 241;
inline constexpr int32_t CPU_GEN_4MB = 242;
inline constexpr int32_t CPU_GEN_2MB = 243;
inline constexpr int32_t CPU_GEN_1MB = 244;
inline constexpr int32_t CPU_GEN_512KB = 245;
inline constexpr int32_t CPU_GEN_256KB = 246;
inline constexpr int32_t CPU_GEN_128KB = 247;
inline constexpr int32_t CPU_GEN_64KB = 248;
inline constexpr int32_t CPU_GEN_32KB = 249;
inline constexpr int32_t CPU_GEN_16KB = 250;

// The numbering's old family ranges. Callers ask processorFamily() and the
// questions below; the ranges only give a family to a code no row has.
inline constexpr int32_t AT90BEGIN = 0;
inline constexpr int32_t AT90END = 19;
inline constexpr int32_t ATMEGABEGIN = 20;
inline constexpr int32_t ATMEGAEND = 39;
inline constexpr int32_t ATINYEND = 59;
inline constexpr int32_t CPU_GEN_START = 230;
inline constexpr int32_t CPU_GEN_END = 250;

// Programmer type codes the box reports.
inline constexpr int32_t STD8KPROG = 162;
inline constexpr int32_t ZEMBO = 164;
inline constexpr int32_t ZEMBOBL = 165;

// How the box drives a processor.
enum class ProcessorFamily {
    // The AT90S parts and the AT89S8252: programmed byte by byte, no fuses,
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

std::string GETPROZNAME(int32_t PT);
int32_t GETPROZSIZEINBYTE(int32_t PT);
int32_t GETPROZPAGEBYTE(int32_t PT);
bool GETPROZEXFUSE(int32_t PT);

}  // namespace zembo
