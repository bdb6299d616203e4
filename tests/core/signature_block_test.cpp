/*
 * Checks encodeSignatureBlock against literal bytes for each block type and parseSignatureBlock on
 * hand-made images. The parser reads through a callback that maps an address to a byte value,
 * given the address of the block's start marker and an end address; parseAt places an encoded
 * block at a base address so the two directions can be tested as a round trip. The remaining tests
 * cover a static block preceded by stray bytes, an unknown type, a wrong marker, a title without
 * its end byte and the title length limit.
 */
#include "core/signature_block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zembo {
namespace {

using Bytes = std::vector<uint8_t>;

// Dynamic-only fields are set only when dynamic is true, so a static block keeps their defaults,
// which the round trip compares as well.
SignatureBlock type7(bool dynamic) {
    SignatureBlock b;
    b.type = 7;
    b.dynamic = dynamic;
    b.version = 2;
    b.processor = 34;
    b.fuseLow = 0xE2;
    b.fuseHigh = 0xD9;
    b.fuseExtended = 0xFD;
    b.title = "ABC";
    b.deviceType = 42;
    if (dynamic) {
        b.versionMinor = 3;
        b.baudRate = 4;
        b.pageLength = 16;
        b.pageProgramTime = 12;
        b.eraseTime = 11;
    }
    return b;
}

// Reads back what was encoded, placed at `base` in an otherwise $FF image.
std::optional<SignatureBlock> parseAt(const EncodedSignatureBlock& e, int32_t base = 0x40) {
    const auto at = [&](int32_t adr) -> int32_t {
        // The difference is taken in 64 bits so adr - base cannot overflow for any 32-bit address.
        const int64_t i = static_cast<int64_t>(adr) - base;
        return i >= 0 && i < static_cast<int64_t>(e.bytes.size())
                   ? e.bytes[static_cast<std::size_t>(i)]
                   : 0xFF;
    };
    // Example: base 0x40 with magicAt 8 gives a marker address of 0x48, and the end lies at base
    // plus the encoded length.
    return parseSignatureBlock(at, base + static_cast<int32_t>(e.magicAt),
                               base + static_cast<int32_t>(e.bytes.size()));
}

// The bytes each block type is written as, pinned literally.
TEST(SignatureBlock, EncodesEachTypeByteForByte) {
    struct Case {
        const char* what;
        SignatureBlock block;
        int zeros;
        Bytes bytes;
        // Offset within the encoded bytes of the block's start marker, which the parser is given
        // as its start address.
        std::size_t magicAt;
    };
    SignatureBlock t6low;
    t6low.type = 6;
    t6low.version = 7;
    t6low.processor = 5;
    t6low.fuseLow = 0xE1;
    t6low.title = "Lamp";
    t6low.cpuNumber = 99;
    // The copy differs only in processor and the two upper fuses; the pinned bytes show one fuse
    // byte for processor 5 and three for processor 20.
    SignatureBlock t6mega = t6low;
    t6mega.processor = 20;
    t6mega.fuseHigh = 0xD9;
    t6mega.fuseExtended = 0xFF;
    SignatureBlock t5;
    t5.type = 5;
    t5.version = 9;
    t5.title = "T";
    const Case cases[] = {
        {"type 7 dynamic",
         type7(true),
         3,
         {0, 0,  11,   12,   16,   4,   3,   42,  0xA5, 0x55, 0x07,
          2, 34, 0xE2, 0xD9, 0xFD, 'A', 'B', 'C', 0,    0,    0},
         8},
        {"type 7 static",
         type7(false),
         3,
         {0, 0, 0, 42, 0xA5, 0x55, 0x07, 2, 34, 0xE2, 0xD9, 0xFD, 'A', 'B', 'C', 0, 0, 0},
         4},
        {"type 6, one fuse byte",
         t6low,
         1,
         {0xA5, 0x55, 0x06, 7, 5, 0xE1, 'L', 'a', 'm', 'p', 0, 99},
         0},
        {"type 6, three fuse bytes",
         t6mega,
         1,
         {0xA5, 0x55, 0x06, 7, 20, 0xE1, 0xD9, 0xFF, 'L', 'a', 'm', 'p', 0, 99},
         0},
        {"type 5", t5, 1, {0xA5, 0x55, 0x05, 9, 'T', 0}, 0},
    };
    for (const Case& c : cases) {
        // zeros is passed to the encoder as it stands; the expected bytes for each case are pinned
        // for that value.
        const EncodedSignatureBlock e = encodeSignatureBlock(c.block, c.zeros);
        EXPECT_EQ(e.bytes, c.bytes) << c.what;
        EXPECT_EQ(e.magicAt, c.magicAt) << c.what;
    }
}

TEST(SignatureBlock, ReadsBackWhatItWrites) {
    for (const SignatureBlock& b : {type7(true), type7(false)}) {
        // Encodes with zeros 3 and places the block at the default base 0x40 in a $FF image.
        const auto read = parseAt(encodeSignatureBlock(b, 3));
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->type, 7);
        EXPECT_EQ(read->dynamic, b.dynamic);
        EXPECT_EQ(read->version, 2);
        EXPECT_EQ(read->processor, 34);
        EXPECT_EQ(read->fuseLow, 0xE2);
        EXPECT_EQ(read->fuseHigh, 0xD9);
        EXPECT_EQ(read->fuseExtended, 0xFD);
        EXPECT_EQ(read->title, "ABC");
        EXPECT_EQ(read->deviceType, 42);
        // For the static block these compare the defaults on both sides, so a parser that invents
        // dynamic values fails here.
        EXPECT_EQ(read->versionMinor, b.versionMinor);
        EXPECT_EQ(read->baudRate, b.baudRate);
        EXPECT_EQ(read->pageLength, b.pageLength);
        EXPECT_EQ(read->pageProgramTime, b.pageProgramTime);
        EXPECT_EQ(read->eraseTime, b.eraseTime);
    }
}

// Times before a block whose minor version, baud rate and page length are
// all 0 belong to the application, not to the block.
TEST(SignatureBlock, StaticBlockIgnoresTheBytesBeforeIt) {
    // The bytes at 2 and 3 are not zero, but those at 4 to 6 are, so the parser must treat the
    // block as static and take no times from before it.
    const Bytes image{0, 0, 11, 12, 0, 0, 0, 42, 0xA5, 0x55, 0x07, 2, 34, 1, 2, 3, 'X', 0};
    const auto at = [&](int32_t adr) -> int32_t {
        return adr >= 0 && adr < static_cast<int32_t>(image.size())
                   ? image[static_cast<std::size_t>(adr)]
                   : 0;
    };
    // The marker is at address 8 and the image ends at 18; addresses outside it read as 0.
    const auto b = parseSignatureBlock(at, 8, static_cast<int32_t>(image.size()));
    ASSERT_TRUE(b.has_value());
    EXPECT_FALSE(b->dynamic);
    EXPECT_EQ(b->pageProgramTime, 0);
    EXPECT_EQ(b->eraseTime, 0);
    EXPECT_EQ(b->deviceType, 42);
    EXPECT_EQ(b->title, "X");
}

TEST(SignatureBlock, NoMagicOtherTypeAndUnendedTitle) {
    const Bytes image{0xA5, 0x55, 0x09, 0xA5, 0x54, 0x07, 0xA5, 0x55, 0x05, 1, 'a', 'b', 'c'};
    const auto at = [&](int32_t adr) -> int32_t {
        return adr >= 0 && adr < static_cast<int32_t>(image.size())
                   ? image[static_cast<std::size_t>(adr)]
                   : 0xFF;
    };
    // A correct marker with type 9 still gives a block, reported as type 0.
    const auto other = parseSignatureBlock(at, 0, 13);
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(other->type, 0);
    // The bytes at 3 do not form the marker, so no block is found.
    EXPECT_FALSE(parseSignatureBlock(at, 3, 13).has_value());
    // A title without its $00 ends where the image ends.
    const auto t5 = parseSignatureBlock(at, 6, 12);
    ASSERT_TRUE(t5.has_value());
    EXPECT_EQ(t5->type, 5);
    EXPECT_EQ(t5->title, "ab");
}

TEST(SignatureBlock, TitleIsCutAt255Characters) {
    SignatureBlock b = type7(true);
    b.title = std::string(300, 'x');
    // Uses the encoder's default for zeros; a 300-character title comes back as its first 255
    // characters.
    const auto read = parseAt(encodeSignatureBlock(b));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->title, std::string(255, 'x'));
}

}  // namespace
}  // namespace zembo
