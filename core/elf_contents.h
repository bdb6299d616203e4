#pragma once

// What an avr-gcc ELF file carries beside the program memory: the chip's
// other memories, the signature it was built for, and the sections as the
// file holds them. The program memory itself goes into the memory image
// like any other file's bytes.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zembo {

// Where a section's bytes go.
enum class ElfMemory { Flash, Eeprom, Fuse, Lock, Signature };

struct ElfSection {
    std::string name;
    uint32_t address = 0;  // load address, as the linker placed it
    uint32_t size = 0;
    ElfMemory memory = ElfMemory::Flash;
};

struct ElfContents {
    // The current image came from an ELF file; everything below is empty
    // otherwise.
    bool loaded = false;
    uint32_t flags = 0;  // e_flags: the avr architecture the code was built for
    std::vector<ElfSection> sections;
    // EEPROM bytes from address 0 on; addresses no section fills between
    // two sections read 0xFF. Empty when the file has no .eeprom.
    std::vector<uint8_t> eeprom;
    // Low, high and extended fuse, each when the file holds it.
    std::array<std::optional<uint8_t>, 3> fuses;
    std::optional<uint8_t> lock;
    // Signature bytes 0, 1, 2 in the order the chip reports them (the file
    // holds them the other way round).
    std::optional<std::array<uint8_t, 3>> signature;

    bool hasFuses() const { return fuses[0] || fuses[1] || fuses[2]; }
    // How many fuse bytes the file holds, counting from the low one up to
    // the highest present.
    int fuseCount() const { return fuses[2] ? 3 : fuses[1] ? 2 : fuses[0] ? 1 : 0; }
};

}  // namespace zembo
