#include "core/processors.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <vector>

namespace zembo {
namespace {

TEST(ProcessorCatalogue, KnownCodes) {
    struct Case {
        int32_t code;
        const char* name;
        int32_t size;
        int32_t page;
        bool ext;
    };
    const Case cases[] = {
        {0, "AT 89S 8252", 8192, 64, false},
        {5, "AT 90S 8515", 8192, 64, false},
        {21, "ATMEGA 16", 16384, 128, false},
        {24, "ATMEGA 64", 65536, 256, true},
        {28, "ATMEGA 323", 32768, 128, false},
        {29, "AT90PWM3", 8192, 64, true},
        {34, "ATMEGA 328", 32768, 64, true},
        {40, "Tiny2313", 2048, 32, false},
        {52, "ATtiny25", 2048, 64, false},
        {54, "ATtiny24", 2048, 32, false},
        {238, "Generic CPU 64MB", 67108864, 64, false},
        {240, "Generic CPU 16MB", 16777216, 64, false},
        {250, "Generic CPU 16KB", 16384, 64, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(processorName(c.code), c.name) << c.code;
        EXPECT_EQ(flashBytesOf(c.code), c.size) << c.code;
        EXPECT_EQ(pageBytesOf(c.code), c.page) << c.code;
        EXPECT_EQ(hasExtendedFuse(c.code), c.ext) << c.code;
    }
    EXPECT_EQ(kCpuGen16kb, kCpuGenEnd);
}

// The families were once ranges of codes, compared wherever a caller asked;
// every row and the answers to each question must stay what those ranges
// gave. Codes no row has keep their range's family.
TEST(ProcessorCatalogue, FamiliesAreTheOldCodeRanges) {
    const auto rangeFamily = [](int32_t code) {
        if (code < 20) {
            return ProcessorFamily::Classic;
        }
        if (code <= 39) {
            return ProcessorFamily::Mega;
        }
        if (code <= 59) {
            return ProcessorFamily::Tiny;
        }
        if (code >= 230 && code <= 250) {
            return ProcessorFamily::Generic;
        }
        return ProcessorFamily::None;
    };
    std::vector<int32_t> codes = {INT32_MIN, -1, 8,   19,  35,  39,  41,  55,  59,
                                  60,        61, 100, 229, 230, 237, 251, 1000};
    for (const ProcessorInfo& p : processorCatalogue()) {
        EXPECT_EQ(p.family, rangeFamily(p.code)) << p.constant;
        codes.push_back(p.code);
    }
    for (const int32_t code : codes) {
        EXPECT_EQ(processorFamily(code), rangeFamily(code)) << code;
        EXPECT_EQ(isClassic(code), code < 20) << code;
        EXPECT_EQ(hasFuses(code), code >= 20 && code <= 59) << code;
        // The key slot's page length: from the catalogue below 60.
        EXPECT_EQ(isClassic(code) || hasFuses(code), code < 60) << code;
    }
}

TEST(ProcessorCatalogue, UnknownCodes) {
    for (int32_t code : {-1, 8, 19, 35, 41, 55, 229, 251, 1000, INT32_MIN}) {
        EXPECT_EQ(processorName(code), "") << code;
        EXPECT_EQ(flashBytesOf(code), 0) << code;
        EXPECT_EQ(pageBytesOf(code), 64) << code;
        EXPECT_FALSE(hasExtendedFuse(code)) << code;
    }
}

TEST(ProcessorCatalogue, ExtendedFuseExactlyForTheListedCodes) {
    for (int32_t code = -5; code < 300; ++code) {
        const bool expected = code == 24 || code == 25 || (code >= 29 && code <= 34);
        EXPECT_EQ(hasExtendedFuse(code), expected) << code;
    }
}

TEST(ProcessorCatalogue, SignaturesNameTheirProcessor) {
    struct Case {
        SignatureBytes bytes;
        std::optional<int32_t> code;
    };
    const Case cases[] = {
        {{0x1E, 0x95, 0x14}, kATmega328},   {{0x1E, 0x95, 0x0F}, kATmega328},  // 328, 328P
        {{0x1E, 0x95, 0x11}, kATmega324},   {{0x1E, 0x94, 0x0F}, kATmega164},  // 324PA, 164A
        {{0x1E, 0x72, 0xFF}, kAT89S8252},   {{0x1E, 0x91, 0x0B}, kATtiny24},
        {{0x1E, 0x98, 0x01}, std::nullopt}, {{0, 0, 0}, std::nullopt},
        {{0xFF, 0xFF, 0xFF}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(processorOfSignature(c.bytes), c.code)
            << int(c.bytes[0]) << " " << int(c.bytes[1]) << " " << int(c.bytes[2]);
    }
    EXPECT_EQ(signaturesOf(kATmega324).size(), 3u);
    EXPECT_EQ(signaturesOf(kATmega8).size(), 1u);
    EXPECT_TRUE(signaturesOf(kCpuGen64kb).empty());
    EXPECT_TRUE(signaturesOf(35).empty());
}

// Each signature names one processor, and each entry of the patcher's list
// has a place of its own: a row copied without changing them would make a
// lookup or the list's order depend on the table's order.
TEST(ProcessorCatalogue, SignaturesAndPatcherPlacesAreUnique) {
    std::set<SignatureBytes> signatures;
    std::set<int32_t> places;
    std::set<int32_t> codes;
    for (const ProcessorInfo& p : processorCatalogue()) {
        EXPECT_TRUE(codes.insert(p.code).second) << p.constant;
        for (const SignatureBytes& s : signaturesOf(p.code)) {
            EXPECT_TRUE(signatures.insert(s).second) << p.constant;
        }
        if (p.patcherOrder > 0) {
            EXPECT_NE(p.patcherText, nullptr) << p.constant;
            EXPECT_TRUE(places.insert(p.patcherOrder).second) << p.constant;
        }
        // Programming the EEPROM needs a write time for every AVR.
        EXPECT_EQ(p.eepromWriteMicros > 0, hasFuses(p.code)) << p.constant;
    }
}

}  // namespace
}  // namespace zembo
