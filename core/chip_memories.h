#pragma once

// What each ATmega and ATtiny of the catalogue holds besides its program
// memory: the EEPROM, the fuse bytes with their named bits and factory
// values, and the lock bits. The rows come from avr-libc's io headers
// (scripts/gen_chip_memories.py writes core/chip_memories_table.cpp) and
// join the processor catalogue by code.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace zembo {

// Which byte a named bit lives in. The numbers are the offsets avr-gcc uses
// in an ELF file's .fuse section (low, high, extended); the lock byte is
// apart.
enum class FuseByte : uint8_t {
    Low = 0,
    High = 1,
    Extended = 2,
    Lock = 3,
};

// One named bit. Bits are programmed when 0, as on the chip.
struct FuseBit {
    const char* name;  // "CKSEL0", "SPIEN", "LB1", "BLB01", ...
    FuseByte byte;
    uint8_t mask;  // one bit set (a few chips name a two-bit field once)
};

struct ChipMemories {
    int32_t code;          // processor code of the catalogue
    const char* header;    // the avr-libc header the row was read from
    uint32_t eepromBytes;  // E2END + 1
    uint8_t fuseBytes;     // FUSE_MEMORY_SIZE: 1, 2 or 3
    // Factory values of low, high, extended; 0xFF for a byte the chip lacks.
    std::array<uint8_t, 3> fuseDefaults;
    // Fuse bits of every byte, then the lock bits, each byte from bit 0 up.
    std::span<const FuseBit> bits;
};

// Every row, in code order (codes 20..59 of the catalogue).
std::span<const ChipMemories> chipMemoryTable();
// The row of a processor code, or nullptr (AT90S, generic CPUs, unknown).
const ChipMemories* chipMemories(int32_t code);

// The named bits of one byte of a chip, from bit 0 up; empty for a byte the
// chip does not have.
std::span<const FuseBit> bitsOf(const ChipMemories& chip, FuseByte byte);
// The bit called `name`, or nullptr.
const FuseBit* findBit(const ChipMemories& chip, std::string_view name);
// Whether the chip has this byte (the lock byte always).
bool hasByte(const ChipMemories& chip, FuseByte byte);

// The longest time the chip needs for one EEPROM byte (tWD_EEPROM), in
// microseconds, from the processor catalogue; 0 for a code without one.
uint32_t eepromWriteMicros(int32_t code);

// "low", "high", "extended", "lock".
const char* fuseByteName(FuseByte byte);

}  // namespace zembo
