// The fuse, lock-bit and EEPROM table: joined to the catalogue, and facts
// that the programmer's guard and the virtual box rely on.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/chip_memories.h"
#include "core/processors.h"

namespace zembo {
namespace {

// Every ATmega and ATtiny of the catalogue has a row, and nothing else does.
TEST(ChipMemories, OneRowPerAtmegaAndAttinyOfTheCatalogue) {
    std::set<int32_t> avr;
    for (const auto& p : processorCatalogue()) {
        if (hasFuses(p.code)) {
            avr.insert(p.code);
        }
    }
    std::set<int32_t> rows;
    for (const auto& row : chipMemoryTable()) {
        EXPECT_TRUE(rows.insert(row.code).second) << row.code;
    }
    EXPECT_EQ(rows, avr);
    EXPECT_EQ(chipMemories(kAT90S8515), nullptr);
    EXPECT_EQ(chipMemories(kCpuGen16kb), nullptr);
}

// Within a byte each bit is named once; the lock byte holds LB1 and LB2.
TEST(ChipMemories, BitsAreDistinctWithinTheirByte) {
    for (const auto& row : chipMemoryTable()) {
        const std::string chip = processorName(row.code);
        std::set<std::string> names;
        for (const auto& bit : row.bits) {
            EXPECT_TRUE(names.insert(bit.name).second) << chip << " " << bit.name;
            EXPECT_TRUE(hasByte(row, bit.byte)) << chip << " " << bit.name;
        }
        for (FuseByte byte : {FuseByte::Low, FuseByte::High, FuseByte::Extended, FuseByte::Lock}) {
            uint8_t seen = 0;
            for (const auto& bit : bitsOf(row, byte)) {
                EXPECT_EQ(bit.byte, byte) << chip;
                EXPECT_EQ(seen & bit.mask, 0) << chip << " " << bit.name;
                seen = static_cast<uint8_t>(seen | bit.mask);
            }
        }
        EXPECT_NE(findBit(row, "LB1"), nullptr) << chip;
        EXPECT_NE(findBit(row, "LB2"), nullptr) << chip;
        // The catalogue's extended fuse means the chip has a third byte.
        if (hasExtendedFuse(row.code)) {
            EXPECT_EQ(row.fuseBytes, 3) << chip;
        }
        EXPECT_GT(eepromWriteMicros(row.code), 0u) << chip;
    }
}

TEST(ChipMemories, DataSheetFacts) {
    struct Case {
        int32_t code;
        uint32_t eeprom;
        int fuseBytes;
        std::array<uint8_t, 3> defaults;
        const char* bit;
        FuseByte byte;
        uint8_t mask;
    };
    const Case cases[] = {
        {kATmega328, 1024, 3, {0x62, 0xD9, 0xFF}, "EESAVE", FuseByte::High, 0x08},
        {kATmega328, 1024, 3, {0x62, 0xD9, 0xFF}, "BODLEVEL2", FuseByte::Extended, 0x04},
        {kATmega8, 512, 2, {0xE1, 0xD9, 0xFF}, "RSTDISBL", FuseByte::High, 0x80},
        {kATtiny13, 64, 2, {0x6A, 0xFF, 0xFF}, "SPIEN", FuseByte::Low, 0x80},
        {kATtiny13, 64, 2, {0x6A, 0xFF, 0xFF}, "RSTDISBL", FuseByte::High, 0x01},
        {kATtiny2313, 128, 3, {0x64, 0xDF, 0xFF}, "DWEN", FuseByte::High, 0x80},
        {kATmega128, 4096, 3, {0xE1, 0x99, 0xFD}, "BLB12", FuseByte::Lock, 0x20},
        {kATmega324, 1024, 3, {0x62, 0x99, 0xFF}, "SUT_CKSEL3", FuseByte::Low, 0x08},
        {kATmega161, 512, 1, {0xDA, 0xFF, 0xFF}, "BOOTRST", FuseByte::Low, 0x40},
    };
    for (const auto& c : cases) {
        const ChipMemories* row = chipMemories(c.code);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->eepromBytes, c.eeprom) << c.bit;
        EXPECT_EQ(row->fuseBytes, c.fuseBytes) << c.bit;
        EXPECT_EQ(row->fuseDefaults, c.defaults) << c.bit;
        const FuseBit* bit = findBit(*row, c.bit);
        ASSERT_NE(bit, nullptr) << c.bit;
        EXPECT_EQ(bit->byte, c.byte) << c.bit;
        EXPECT_EQ(bit->mask, c.mask) << c.bit;
    }
    // Chips without boot loader sections have no boot lock bits.
    EXPECT_EQ(findBit(*chipMemories(kATtiny13), "BLB01"), nullptr);
    EXPECT_TRUE(bitsOf(*chipMemories(kATmega8), FuseByte::Extended).empty());
}

}  // namespace
}  // namespace zembo
