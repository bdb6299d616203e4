/*
 * Looks up rows of the generated chip-memory table and answers questions about their bits by
 * linear search.
 */
#include "core/chip_memories.h"

#include "core/processors.h"

namespace zembo {

const ChipMemories* chipMemories(int32_t code) {
    for (const auto& row : chipMemoryTable()) {
        if (row.code == code) {
            return &row;
        }
    }
    return nullptr;
}

std::span<const FuseBit> bitsOf(const ChipMemories& chip, FuseByte byte) {
    // first and end start at size to mean no match. The span runs from the byte's first bit to its
    // last, so it assumes a byte's bits sit together, as the table orders them. Example: low bits
    // at 0..7 and high at 8..15 give High the subspan at 8 of length 8.
    std::size_t first = chip.bits.size();
    std::size_t end = first;
    for (std::size_t i = 0; i < chip.bits.size(); ++i) {
        if (chip.bits[i].byte == byte) {
            if (first == chip.bits.size()) {
                first = i;
            }
            end = i + 1;
        }
    }
    if (first == chip.bits.size()) {
        return {};
    }
    return chip.bits.subspan(first, end - first);
}

const FuseBit* findBit(const ChipMemories& chip, std::string_view name) {
    for (const auto& bit : chip.bits) {
        if (name == bit.name) {
            return &bit;
        }
    }
    return nullptr;
}

bool hasByte(const ChipMemories& chip, FuseByte byte) {
    // Fuse bytes count from 0, so fuseBytes 2 covers Low and High but not Extended.
    return byte == FuseByte::Lock || static_cast<int>(byte) < chip.fuseBytes;
}

uint32_t eepromWriteMicros(int32_t code) {
    const ProcessorInfo* p = findProcessor(code);
    return p ? p->eepromWriteMicros : 0;
}

const char* fuseByteName(FuseByte byte) {
    switch (byte) {
        case FuseByte::Low:
            return "low";
        case FuseByte::High:
            return "high";
        case FuseByte::Extended:
            return "extended";
        case FuseByte::Lock:
            return "lock";
    }
    return "";
}

}  // namespace zembo
