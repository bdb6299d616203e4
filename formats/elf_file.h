#pragma once

// avr-gcc's ELF output: read for loading (the program memory into the
// memory image, the chip's other memories into the job's elf), and written for
// a whole-chip backup in the same layout, so that avr-objdump, avr-objcopy
// and simavr read the backup as they read the compiler's files.
//
// The linker puts each memory of the chip at its own load address:
//   program memory  below 0x800000 (.text, then .data's initial values)
//   RAM             0x800000 (not loaded: no program memory of its own)
//   EEPROM          0x810000 (.eeprom)
//   fuses           0x820000 (.fuse: low, high, extended)
//   lock bits       0x830000 (.lock)
//   signature       0x840000 (.signature: bytes 2, 1, 0)

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/elf_contents.h"
#include "core/job.h"
#include "core/settings.h"
#include "formats/byte_io.h"

namespace zembo::formats {

inline constexpr uint32_t kElfRam = 0x800000;
inline constexpr uint32_t kElfEeprom = 0x810000;
inline constexpr uint32_t kElfFuse = 0x820000;
inline constexpr uint32_t kElfLock = 0x830000;
inline constexpr uint32_t kElfSignature = 0x840000;
inline constexpr uint16_t kEmAvrMachine = 83;

// Clears the image, puts the program memory sections into it at their load
// addresses and the rest into `elf`. On a message, in the language given
// (not an ELF file, not for the AVR, 64-bit, damaged or cut short, a section
// outside the chip's memories) the image and `elf` are left empty.
std::string readElf(MemoryImage& image, ElfContents& elf, Language language, ByteSource& in);

// The processor the file's .signature names, when the catalogue knows it.
std::optional<int32_t> elfProcessor(const ElfContents& elf);
// What the job takes over from a loaded ELF file, as from a signature
// block: the processor its .signature names and the fuse bytes its .fuse
// holds (each one present). Nothing for a file of another type.
void takeOverElf(Job& job);

// The avr architecture avr-gcc builds for the processor (the ELF header's
// e_flags: 2 for avr2, 5 for avr5, 51 for avr51 ...); 0 for a processor
// that is no AVR.
uint32_t avrArchitecture(int32_t processor);

// What a backup holds: every memory of the chip as read from it.
struct ElfImage {
    std::vector<uint8_t> flash;   // from address 0
    std::vector<uint8_t> eeprom;  // from address 0; empty: no .eeprom
    std::vector<uint8_t> fuses;   // low, high, extended: as many as the chip has
    std::optional<uint8_t> lock;
    std::optional<std::array<uint8_t, 3>> signature;  // bytes 0, 1, 2
    uint32_t flags = 0;                               // avrArchitecture()
};

// The file's bytes: ELF32, little endian, EM_AVR, one section and one
// loadable program header per memory, as avr-gcc lays them out. False with
// the reason when the memories do not fit in an ELF32 file.
bool elfFileBytes(const ElfImage& image, std::string& bytes, std::string& error);

// Writes the file, replacing it once complete; the result text as from
// the image writers ("Disk not ready", the write error).
std::string saveElfFile(Language language, const std::string& name, const ElfImage& image);

// "program memory", "EEPROM", ... for `info`, in the language given.
std::string memoryName(Language language, ElfMemory memory);

}  // namespace zembo::formats
