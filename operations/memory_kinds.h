#pragma once

// The target's memories as kinds with one way to read, write and verify
// them: the program memory (flash), the EEPROM, the fuse bytes and the lock
// byte. Each kind is one row of a table: its name, its size for a processor
// and the routines of its own wire behind one outcome. A caller that goes
// over several memories (the station lane, the programming run's ELF parts,
// the backup) loops over kinds rather than knowing each memory's routine.
//
// Addresses are the kind's own: 0.. within the flash, the EEPROM, the fuse
// bytes (0 low, 1 high, 2 extended) and the lock byte (0). The link is the
// caller's, open, with the target in programming mode.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/memory_image.h"
#include "operations/context.h"
#include "operations/flash_pass.h"

namespace zembo::ops {

enum class MemoryKind { Flash, Eeprom, Fuses, Lock };

enum class MemoryEnd {
    Done,       // every byte written, equal, or read
    Stopped,    // the progress callback or the user's cancel said stop
    BoxSilent,  // the box gave no answer at `address`
    Different,  // the chip's byte at `address` is not the wanted one
    Locked,     // the lock bits forbid it
    Missing,    // the processor lacks this memory (or has no way to it here)
    TooLarge,   // more bytes than the memory holds (`address`: its size)
};

struct MemoryOutcome {
    MemoryEnd end = MemoryEnd::Done;
    uint32_t address = 0;  // where the pass ended, unless Done
    int32_t chip = -1;     // Different: the chip's byte there; -1 when unknown
    int32_t wanted = -1;   // Different or BoxSilent: the byte written or expected
    bool done() const { return end == MemoryEnd::Done; }
};

// What a pass works with: the exchange, the processor the chip is, and for
// the flash its pace (the EEPROM reports progress and takes a cancel through
// ctx.ui; the fuse and lock bytes are too few for either).
struct MemoryPass {
    OpContext& ctx;
    int32_t processor;
    PassProgress progress = [](int32_t) { return true; };
};

// The bytes a write or verify puts into the chip: values[i] goes to address
// base + i; -1 leaves an address as the chip holds it. The flash comes as
// its memory image, over the range the flash rules give (flashWriteRange,
// flashCompareRange).
struct MemoryBytes {
    const MemoryImage* image = nullptr;  // the flash only
    std::vector<int16_t> values;
    uint32_t base = 0;
};

// Bytes from a plain buffer, all to be written, from `base`.
MemoryBytes memoryBytes(std::span<const uint8_t> bytes, uint32_t base = 0);

struct MemoryKindRow {
    MemoryKind kind;
    std::string_view name;
    // Bytes of this memory the processor has; 0 when it has none here.
    uint32_t (*size)(int32_t processor);
    // The whole memory into `out` (one entry per address, -1 where nothing
    // came).
    MemoryOutcome (*read)(MemoryPass& pass, std::vector<int16_t>& out);
    // Writes and reads back what the wire allows; a byte that reads back
    // different names its address and both bytes. Null for a memory the
    // chip only lets be read (its signature, its calibration byte).
    MemoryOutcome (*write)(MemoryPass& pass, const MemoryBytes& bytes);
    // Compares the chip with `bytes`; the first difference ends it. A byte
    // that does not come is BoxSilent there, never equal.
    MemoryOutcome (*verify)(MemoryPass& pass, const MemoryBytes& bytes);
};

// Every kind, flash first and the lock byte last: the order a chip is
// written in (once the lock byte is set, a chip may refuse the rest).
std::span<const MemoryKindRow> memoryKinds();
const MemoryKindRow& memoryKind(MemoryKind kind);

}  // namespace zembo::ops
