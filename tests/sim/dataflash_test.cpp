// The box's data flash: sectors in both divisions, pointers, 32-byte blocks,
// page programming, reads, the slot check, slot records and RAM reads.

#include <gtest/gtest.h>

#include <string>

#include "wire_support.h"

namespace zembo::sim::test {
namespace {

constexpr uint32_t kMiB = 1024 * 1024;

Bytes blockOf(uint8_t seed) {
    Bytes b(32);
    for (std::size_t i = 0; i < 32; ++i) {
        b[i] = static_cast<uint8_t>(seed + i);
    }
    return b;
}

// WRITEZEMBOBYTEINFLASH as the program does it, asserting the replies.
void writeBlock(Wire& wire, const Bytes& block) {
    if (block == repeat(255, 32)) {
        ASSERT_EQ(wire.send({221}), Bytes{6});
        return;
    }
    ASSERT_EQ(wire.send(cat({{231}, block})), Bytes{sum8(block)});
    ASSERT_EQ(wire.send({218}), Bytes{6});
}

Bytes readGroup(Wire& wire) {
    return wire.send({214});
}

TEST(DataFlash, BlocksReachTheFlashPageByPageAndReadBackWithChecksums) {
    Wire wire;
    EXPECT_EQ(wire.send({229, 16, 228, 3}), Bytes{});
    EXPECT_EQ(wire.send({213}), Bytes{6});
    EXPECT_EQ(wire.send({217}), Bytes{6});
    const uint32_t base = 3 * 128 * 1024;
    for (uint8_t i = 0; i < 7; ++i) {
        writeBlock(wire, blockOf(static_cast<uint8_t>(i * 32)));
    }
    // Seven blocks are 224 bytes: the 256-byte page is not programmed yet.
    EXPECT_EQ(wire.box.dataFlash()[base], 0xFF);
    writeBlock(wire, blockOf(224));
    EXPECT_EQ(wire.box.dataFlash()[base], 0);
    EXPECT_EQ(wire.box.dataFlash()[base + 255], 255);
    // Read pointer: reset to the sector start, 8 bytes and their sum per 214.
    EXPECT_EQ(wire.send({217}), Bytes{6});
    EXPECT_EQ(readGroup(wire), (Bytes{0, 1, 2, 3, 4, 5, 6, 7, 28}));
    EXPECT_EQ(readGroup(wire), (Bytes{8, 9, 10, 11, 12, 13, 14, 15, 92}));
}

TEST(DataFlash, SkippedBlocksStayErasedAndRestOfPageNeedsCommand220) {
    Wire wire;
    EXPECT_EQ(wire.send({229, 16, 228, 0, 213, 217}), (Bytes{6, 6}));
    writeBlock(wire, blockOf(1));
    writeBlock(wire, repeat(255, 32));
    writeBlock(wire, blockOf(100));
    EXPECT_EQ(wire.box.dataFlash()[64], 0xFF) << "a partial page waits for 220";
    EXPECT_EQ(wire.send({220}), Bytes{6});
    const auto& f = wire.box.dataFlash();
    EXPECT_EQ(f[0], 1);
    EXPECT_EQ(f[32], 0xFF);
    EXPECT_EQ(f[63], 0xFF);
    EXPECT_EQ(f[64], 100);
    EXPECT_EQ(f[96], 0xFF);
}

TEST(DataFlash, Block31ZerosAndAOneHasChecksum1) {
    Wire wire;
    EXPECT_EQ(wire.send(cat({{231}, repeat(0, 31), {1}})), Bytes{1});
}

TEST(DataFlash, WritingOverOldDataWithoutEraseCorruptsIt) {
    Wire wire;
    EXPECT_EQ(wire.send({228, 0, 213, 217}), (Bytes{6, 6}));
    writeBlock(wire, repeat(0xF0, 32));
    EXPECT_EQ(wire.send({220, 217}), (Bytes{6, 6}));
    writeBlock(wire, repeat(0x0F, 32));
    EXPECT_EQ(wire.send({220}), Bytes{6});
    EXPECT_EQ(wire.box.dataFlash()[0], 0x00);
}

struct DivisionCase {
    int mbyte;
    int slots;
    uint32_t sectorBytes;
};

class DivisionTest : public ::testing::TestWithParam<DivisionCase> {};

TEST_P(DivisionTest, SectorEraseCoversExactlyOneSectorOfTheDivision) {
    const auto c = GetParam();
    BoxConfig config;
    config.flashMbyte = c.mbyte;
    Wire wire(config);
    auto& f = wire.box.dataFlash();
    ASSERT_EQ(f.size(), static_cast<std::size_t>(c.mbyte) * kMiB);
    std::fill(f.begin(), f.end(), 0x00);
    EXPECT_EQ(wire.send({229, static_cast<uint8_t>(c.slots), 228, 2, 213}), Bytes{6});
    EXPECT_EQ(wire.box.sectorBytes(), c.sectorBytes);
    EXPECT_EQ(f[2 * c.sectorBytes - 1], 0x00);
    EXPECT_EQ(f[2 * c.sectorBytes], 0xFF);
    EXPECT_EQ(f[3 * c.sectorBytes - 1], 0xFF);
    EXPECT_EQ(f[3 * c.sectorBytes], 0x00);
}

INSTANTIATE_TEST_SUITE_P(Sizes, DivisionTest,
                         ::testing::Values(DivisionCase{2, 16, 128 * 1024},
                                           DivisionCase{2, 4, 512 * 1024},
                                           DivisionCase{8, 16, 512 * 1024},
                                           DivisionCase{8, 4, 2 * kMiB}));

// With 4 slots, slot 2 is erased as sectors 4..7 of the 16-sector division
// and then written as sector 1 of the 4-sector division: the same bytes.
TEST(DataFlash, FourSlotSectorIsFourSixteenthSectors) {
    BoxConfig config;
    config.slots = 4;
    Wire wire(config);
    auto& f = wire.box.dataFlash();
    std::fill(f.begin(), f.end(), 0x00);
    EXPECT_EQ(wire.send({229, 16}), Bytes{});
    for (uint8_t s = 4; s < 8; ++s) {
        EXPECT_EQ(wire.send({228, s, 213}), Bytes{6});
    }
    EXPECT_EQ(wire.send({229, 4, 228, 1, 217}), Bytes{6});
    writeBlock(wire, blockOf(9));
    EXPECT_EQ(wire.send({220}), Bytes{6});
    EXPECT_EQ(f[512 * 1024 - 1], 0x00);
    EXPECT_EQ(f[512 * 1024], 9);
    EXPECT_EQ(f[1024 * 1024 - 1], 0xFF);
    EXPECT_EQ(f[1024 * 1024], 0x00);
}

// A whole key-slot transfer as the program sends it: 40-byte header, then the
// image and fill bytes, 32 bytes at a time.
struct Slot {
    Bytes image;  // addresses 0..endAddress
    uint8_t version;
    std::string name;  // up to 24 characters
};

Bytes slotHeader(const Slot& s) {
    const uint32_t stop = static_cast<uint32_t>(s.image.size() - 1);
    Bytes h(40, 0);
    h[0] = sum8(s.image);
    h[1] = static_cast<uint8_t>(stop);
    h[2] = static_cast<uint8_t>(stop >> 8);
    h[3] = static_cast<uint8_t>(stop >> 16);
    h[4] = 0x62;
    h[5] = 0xD9;
    h[6] = 0xFF;
    h[7] = 34;
    h[8] = s.version;
    h[9] = 255;
    h[10] = 63;
    h[11] = 7;
    for (std::size_t i = 0; i < 24; ++i) {
        h[16 + i] = i < s.name.size() ? static_cast<uint8_t>(s.name[i]) : ' ';
    }
    return h;
}

// Returns the number of blocks sent.
int storeSlot(Wire& wire, int slot, const Slot& s) {
    const uint8_t sector = static_cast<uint8_t>(slot - 1);
    EXPECT_EQ(wire.send({229, 16, 228, sector, 213}), Bytes{6});
    EXPECT_EQ(wire.send({229, 16, 228, sector, 217}), Bytes{6});
    Bytes stream = slotHeader(s);
    stream.insert(stream.end(), s.image.begin(), s.image.end());
    // Image addresses 0..MSA follow the header; the eight bytes placed after
    // the last whole block are never sent.
    const uint32_t msa = (static_cast<uint32_t>(s.image.size() - 1) + 40) | 31;
    stream.resize(40 + msa + 1, 0xFF);
    stream.resize(stream.size() - stream.size() % 32);
    int blocks = 0;
    for (std::size_t i = 0; i < stream.size(); i += 32) {
        writeBlock(wire, Bytes(stream.begin() + static_cast<std::ptrdiff_t>(i),
                               stream.begin() + static_cast<std::ptrdiff_t>(i + 32)));
        ++blocks;
    }
    EXPECT_EQ(wire.send({220}), Bytes{6});
    EXPECT_EQ(wire.send({228, sector, 217}), Bytes{6});
    return blocks;
}

TEST(Slot, StoredImagePassesTheCheckAndIsListed) {
    Wire wire;
    Slot s{Bytes(101), 7, "PUMPE"};
    for (std::size_t i = 0; i < s.image.size(); ++i) {
        s.image[i] = static_cast<uint8_t>(i * 3 + 1);
    }
    EXPECT_EQ(storeSlot(wire, 3, s), 6);  // endAddress 100: header and addresses 0..151
    EXPECT_EQ(wire.send({232, 2}), Bytes{6});
    Bytes record = cat({{7}, Bytes{'P', 'U', 'M', 'P', 'E'}, repeat(' ', 15)});
    EXPECT_EQ(wire.send({227, 2}), record);
}

TEST(Slot, CheckComparesHeaderChecksumWithTheStoredImageOnly) {
    Wire wire;
    Slot s{Bytes(200, 0x10), 1, "X"};
    storeSlot(wire, 1, s);
    auto& f = wire.box.dataFlash();
    // Fill bytes after the image do not count.
    f[40 + 200] = 0x00;
    EXPECT_EQ(wire.send({232, 0}), Bytes{6});
    // Header bytes other than the checksum do not count.
    f[12] = 0x00;
    EXPECT_EQ(wire.send({232, 0}), Bytes{6});
    // One bit of the image does.
    f[40 + 199] &= 0x00;
    EXPECT_EQ(wire.send({232, 0}), Bytes{21});
}

TEST(Slot, ErasedOrMissingSlotsFailTheCheckAndListEmpty) {
    Wire wire;
    const Bytes empty = cat({{0}, repeat(' ', 20)});
    EXPECT_EQ(wire.send({232, 0}), Bytes{21});
    EXPECT_EQ(wire.send({227, 0}), empty);
    EXPECT_EQ(wire.send({227, 15}), empty);
    // Index 16 and up name no slot; with 4 slots neither does 4 and up.
    EXPECT_EQ(wire.send({227, 16}), empty);
    Slot s{Bytes(64, 1), 9, "NAME"};
    storeSlot(wire, 5, s);
    EXPECT_EQ(wire.send({227, 4})[0], 9);
    EXPECT_EQ(wire.send({229, 4}), Bytes{});
    EXPECT_EQ(wire.send({227, 4}), empty);
    EXPECT_EQ(wire.send({232, 4}), Bytes{21});
}

TEST(Slot, NameIsHeaderBytes16To35AndVersionHeaderByte8) {
    Wire wire;
    Slot s{Bytes(20, 0), 255, "ABCDEFGHIJKLMNOPQRSTUVWX"};
    storeSlot(wire, 16, s);
    EXPECT_EQ(wire.send({227, 15}),
              cat({{255}, Bytes{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J',
                                'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R', 'S', 'T'}}));
}

TEST(Ram, AddressFromTwoSevenBitHalvesAndAdvancesAfterEachRead) {
    Wire wire;
    // Channels 44 and 45 of the DMX frame sit at RAM 0x100 + 44.
    EXPECT_EQ(wire.send(cat({dmxLevelAt(44, 0x55), dmxLevel(0xAA)})), Bytes{});
    const uint16_t address = 0x100 + 44;  // 300: SETRAMADR(300) sends 224 44 225 2
    ASSERT_EQ(address, 300);
    EXPECT_EQ(wire.send({224, 44, 225, 2, 195, 195}), (Bytes{0x55, 0xAA}));
    EXPECT_EQ(wire.box.ramAddress(), 302);
}

TEST(Ram, ShowsTheLastLoadedBlock) {
    Wire wire;
    const Bytes block = blockOf(50);
    EXPECT_EQ(wire.send(cat({{231}, block})), Bytes{sum8(block)});
    EXPECT_EQ(wire.send({224, 0, 225, 8, 195, 195}), (Bytes{50, 51}));  // 0x400
}

TEST(Realistic, SectorEraseAnswersWhenDone) {
    BoxConfig config;
    config.realistic = true;
    Wire wire(config);
    EXPECT_EQ(wire.send({228, 0, 213}, millis(499)), Bytes{});
    EXPECT_EQ(wire.pass(millis(2)), Bytes{6});
    // The box queued nothing else meanwhile.
    EXPECT_EQ(wire.send({193}), Bytes{164});
}

}  // namespace
}  // namespace zembo::sim::test

namespace zembo::sim::test {
namespace {

TEST(Realistic, BytesSentWhileTheBoxIsBusyOverflowItsReceiveBuffer) {
    BoxConfig config;
    config.realistic = true;
    Wire wire(config);
    EXPECT_EQ(wire.send({228, 0, 213}, millis(10)), Bytes{});
    // 256 bytes fit; the 193 after them is lost.
    EXPECT_EQ(wire.send(cat({repeat(192, 256), {193}}), millis(600)), Bytes{6});
    EXPECT_EQ(wire.box.receiveOverruns(), 1u);
    EXPECT_EQ(wire.send({193}), Bytes{164});
}

}  // namespace
}  // namespace zembo::sim::test
