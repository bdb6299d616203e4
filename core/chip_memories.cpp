#include "core/chip_memories.h"

#include "core/processors.h"

namespace zembo {

namespace {

struct WriteTime {
    int32_t code;
    uint32_t micros;
};

// tWD_EEPROM from the data sheets. The older ATmega parts give 8.5 or 9 ms;
// where a sheet gives no figure the longest of its family is taken, since a
// wait that is too short corrupts the byte and one too long only costs time.
constexpr WriteTime kWriteTimes[] = {
    {ATMEGA8, 9000},   {ATMEGA16, 9000},   {ATMEGA8515, 9000}, {ATMEGA32, 9000},
    {ATMEGA64, 9000},  {ATMEGA128, 9000},  {ATMEGA103, 9000},  {ATMEGA161, 9000},
    {ATMEGA323, 9000}, {AT90PWM3, 3600},   {AT90PWM316, 3600}, {ATMEGA164, 3600},
    {ATMEGA324, 3600}, {AT90CAN128, 3600}, {ATMEGA328, 3600},  {TINY2313, 4000},
    {ATINY13, 4000},   {ATINY45, 4000},    {ATINY25, 4000},    {ATINY44, 4000},
    {ATINY24, 4000},
};

}  // namespace

const ChipMemories* chipMemories(int32_t code) {
    for (const auto& row : chipMemoryTable()) {
        if (row.code == code) {
            return &row;
        }
    }
    return nullptr;
}

std::span<const FuseBit> bitsOf(const ChipMemories& chip, FuseByte byte) {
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
    return byte == FuseByte::Lock || static_cast<int>(byte) < chip.fuseBytes;
}

uint32_t eepromWriteMicros(int32_t code) {
    for (const auto& t : kWriteTimes) {
        if (t.code == code) {
            return t.micros;
        }
    }
    return 0;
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
