// The box's flash store and RAM: sectors, checked blocks, page programming,
// reading back, key slots with their header, the slot list and RAM reads.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "tests/e2e/session.h"

namespace zembo::e2e {
namespace {

constexpr uint32_t kKiB = 1024;

Bytes blockOf(uint8_t seed) {
    Bytes b(32);
    for (std::size_t i = 0; i < 32; ++i) {
        b[i] = static_cast<uint8_t>(seed + 3 * i);
    }
    return b;
}

// Reads `groups` groups of eight from the box's read pointer; every group's
// checksum must match.
Bytes readFlash(BoxProtocol& proto, std::size_t groups) {
    Bytes out;
    for (std::size_t g = 0; g < groups; ++g) {
        Block32 payload{};
        EXPECT_TRUE(proto.READBYTEFROMFLASH(payload)) << "group " << g;
        for (int i = 0; i < 8; ++i) {
            out.push_back(static_cast<uint8_t>(payload[static_cast<std::size_t>(i)]));
        }
    }
    return out;
}

// ---- sectors ----

struct SectorCase {
    std::string name;
    int flashMbyte;
    int32_t division;  // the count sent with SENDPRFILEANZ
    int32_t sector;    // as the program passes it
    uint32_t sectorBytes;
    uint32_t erasedFrom;
};

void PrintTo(const SectorCase& c, std::ostream* os) {
    *os << c.name;
}

class SectorErase : public ::testing::TestWithParam<SectorCase> {};

// With the real parts' erase times: even the largest sector answers within
// the program's 10 s, and the next command finds no stray reply.
TEST_P(SectorErase, ErasesExactlyTheSelectedSector) {
    const SectorCase& c = GetParam();
    sim::BoxConfig config;
    config.flashMbyte = c.flashMbyte;
    config.realistic = true;
    Session s(config);
    auto& flash = s.box.model.dataFlash();
    std::fill(flash.begin(), flash.end(), 0x00);
    s.proto.SENDPRFILEANZ(c.division);
    s.proto.SENDFLASHSECT(c.sector);
    s.clearWire();
    s.proto.CLRFLASHSEKTOR();
    EXPECT_EQ(s.sent(), Bytes{213});
    EXPECT_EQ(s.received(), Bytes{6});
    EXPECT_EQ(s.box.model.sectorBytes(), c.sectorBytes);
    const auto begin = flash.begin() + c.erasedFrom;
    EXPECT_TRUE(std::all_of(begin, begin + c.sectorBytes, [](uint8_t b) { return b == 0xFF; }));
    EXPECT_TRUE(std::all_of(flash.begin(), begin, [](uint8_t b) { return b == 0x00; }));
    EXPECT_TRUE(std::all_of(begin + c.sectorBytes, flash.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(s.proto.RESETFLASHPROG());
}

INSTANTIATE_TEST_SUITE_P(
    Divisions, SectorErase,
    ::testing::Values(SectorCase{"TwoMbyteSixteen", 2, 16, 3, 128 * kKiB, 3 * 128 * kKiB},
                      SectorCase{"TwoMbyteFour", 2, 4, 1, 512 * kKiB, 512 * kKiB},
                      SectorCase{"EightMbyteSixteen", 8, 16, 15, 512 * kKiB, 15 * 512 * kKiB},
                      SectorCase{"EightMbyteFour", 8, 4, 3, 2048 * kKiB, 3 * 2048 * kKiB},
                      // The sector number goes on the wire cut to seven bits.
                      SectorCase{"SectorNumberCutToSevenBits", 2, 16, 130, 128 * kKiB,
                                 2 * 128 * kKiB}),
    [](const auto& test) { return test.param.name; });

// ---- blocks ----

// A data block costs 33 bytes and a move; an erased block only 221. What
// the box stores reads back group by group.
TEST(FlashBlocks, WrittenSkippedAndReadBack) {
    Session s;
    s.proto.SENDPRFILEANZ(16);
    s.proto.SENDFLASHSECT(2);
    s.proto.CLRFLASHSEKTOR();
    ASSERT_TRUE(s.proto.RESETFLASHPROG());
    const Bytes a = blockOf(1);
    const Bytes b = blockOf(100);
    s.clearWire();
    EXPECT_TRUE(s.proto.WRITEZEMBOBYTEINFLASH(toBlock(a, 0, 32)));
    EXPECT_TRUE(s.proto.WRITEZEMBOBYTEINFLASH(toBlock(repeat(255, 32), 0, 32)));
    EXPECT_TRUE(s.proto.WRITEZEMBOBYTEINFLASH(toBlock(b, 0, 32)));
    EXPECT_EQ(s.sent(), cat({{231}, a, {218, 221, 231}, b, {218}}));
    EXPECT_EQ(s.received(), (Bytes{sum8(a), 6, 6, sum8(b), 6}));

    const uint32_t base = 2 * 128 * kKiB;
    const auto& flash = s.box.model.dataFlash();
    EXPECT_EQ(flash[base], 0xFF) << "the page is not full: nothing programmed yet";
    EXPECT_TRUE(s.proto.PROGFLASHPAGEREST());
    const Bytes expected = cat({a, repeat(255, 32), b});
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), flash.begin() + base));

    ASSERT_TRUE(s.proto.RESETFLASHPROG());
    EXPECT_EQ(readFlash(s.proto, 14), cat({expected, repeat(255, 16)}));
}

// Eight blocks fill a 256-byte page, which the box programs on the eighth
// move; the ninth waits for 220.
TEST(FlashBlocks, FullPageIsProgrammedWithoutBeingAsked) {
    Session s;
    s.proto.SENDFLASHSECT(0);
    s.proto.CLRFLASHSEKTOR();
    ASSERT_TRUE(s.proto.RESETFLASHPROG());
    Bytes all;
    for (uint8_t i = 0; i < 9; ++i) {
        const Bytes blk = blockOf(static_cast<uint8_t>(i * 11));
        all = cat({all, blk});
        ASSERT_TRUE(s.proto.WRITEZEMBOBYTEINFLASH(toBlock(blk, 0, 32)));
    }
    const auto& flash = s.box.model.dataFlash();
    EXPECT_TRUE(std::equal(all.begin(), all.begin() + 256, flash.begin()));
    EXPECT_EQ(flash[256], 0xFF);
    EXPECT_TRUE(s.proto.PROGFLASHPAGEREST());
    EXPECT_TRUE(std::equal(all.begin(), all.end(), flash.begin()));
}

// ---- key slots ----

SlotJob job(std::size_t size, uint8_t version, std::string title, uint32_t seed = 1) {
    SlotJob j;
    j.image = makeImage(size, seed);
    j.version = version;
    j.title = std::move(title);
    return j;
}

TEST(KeySlot, StreamIsHeaderImageAndFillInWholeBlocks) {
    // An image whose highest address is 100: the header and addresses 0 to
    // 151, six blocks.
    EXPECT_EQ(slotStream(job(101, 1, "")).size(), 6 * 32u);
    EXPECT_EQ(slotStream(job(1000, 1, "")).size(), ((999 + 40) / 32 + 2) * 32u);
}

struct SlotCase {
    std::string name;
    int flashMbyte;
    int slots;
    int32_t slot;
    int32_t endAddress;  // the largest the transfer accepts for this box
};

void PrintTo(const SlotCase& c, std::ostream* os) {
    *os << c.name;
}

class StoredSlot : public ::testing::TestWithParam<SlotCase> {};

// The largest image the transfer accepts fits the box's slot, passes its
// check, reads back as sent and is listed; with real erase and check times
// on a line at the box's speed, so the program's waits are put to the test.
TEST_P(StoredSlot, LargestImagePassesTheCheckAndReadsBack) {
    const SlotCase& c = GetParam();
    const SlotJob j = job(static_cast<std::size_t>(c.endAddress) + 1, 4, "PUMPE");
    const Bytes stream = slotStream(j);
    sim::BoxConfig config;
    config.flashMbyte = c.flashMbyte;
    config.slots = c.slots;
    Session s(at(Speed::Real, config));
    ASSERT_TRUE(s.proto.TESTPROGRAMMERREADY(s.identity));
    ASSERT_TRUE(storeSlot(s, c.slot, j));

    const uint32_t base = static_cast<uint32_t>(c.slot - 1) * s.box.model.sectorBytes();
    const auto& flash = s.box.model.dataFlash();
    EXPECT_TRUE(std::equal(stream.begin(), stream.end(), flash.begin() + base));
    s.proto.SENDFLASHSECT(c.slot - 1);
    ASSERT_TRUE(s.proto.RESETFLASHPROG());
    EXPECT_EQ(readFlash(s.proto, 64), Bytes(stream.begin(), stream.begin() + 512));

    ASSERT_TRUE(s.proto.READFILELISTFROMZEMBO(s.slots));
    EXPECT_EQ(s.slots[c.slot - 1], (KeySlot{"PUMPE", 4}));
}

INSTANTIATE_TEST_SUITE_P(Boxes, StoredSlot,
                         ::testing::Values(SlotCase{"TwoMbyteSixteenSlots", 2, 16, 3, 130000},
                                           SlotCase{"TwoMbyteFourSlots", 2, 4, 4, 523000},
                                           SlotCase{"EightMbyteSixteenSlots", 8, 16, 16, 523000},
                                           SlotCase{"EightMbyteFourSlots", 8, 4, 2, 2000000}),
                         [](const auto& test) { return test.param.name; });

struct CorruptionCase {
    std::string name;
    std::function<void(Bytes& flash, uint32_t base, const SlotJob&)> corrupt;
    bool passes;
};

void PrintTo(const CorruptionCase& c, std::ostream* os) {
    *os << c.name;
}

class SlotCheck : public ::testing::TestWithParam<CorruptionCase> {};

// The box checks the header's checksum against the image it names, and
// nothing else.
TEST_P(SlotCheck, OnlyTheImageAndItsChecksumCount) {
    const CorruptionCase& c = GetParam();
    Session s;
    ASSERT_TRUE(s.proto.TESTPROGRAMMERREADY(s.identity));
    const SlotJob j = job(500, 9, "LAMPE");
    ASSERT_TRUE(storeSlot(s, 5, j));
    c.corrupt(s.box.model.dataFlash(), 4 * 128 * kKiB, j);
    EXPECT_EQ(s.proto.TESTFLASH(4), c.passes);
}

INSTANTIATE_TEST_SUITE_P(
    Corruptions, SlotCheck,
    ::testing::Values(
        CorruptionCase{"Untouched", [](Bytes&, uint32_t, const SlotJob&) {}, true},
        CorruptionCase{"ImageByte",
                       [](Bytes& f, uint32_t b, const SlotJob&) { f[b + 40 + 77] ^= 0x10; }, false},
        CorruptionCase{
            "LastImageByte",
            [](Bytes& f, uint32_t b, const SlotJob& j) { f[b + 40 + j.image.size() - 1] ^= 0x01; },
            false},
        CorruptionCase{"HeaderChecksum", [](Bytes& f, uint32_t b, const SlotJob&) { f[b] ^= 0x80; },
                       false},
        CorruptionCase{"HeaderLengthTooLarge",
                       [](Bytes& f, uint32_t b, const SlotJob&) { f[b + 3] = 0x7F; }, false},
        CorruptionCase{
            "FillBytesAfterTheImage",
            [](Bytes& f, uint32_t b, const SlotJob& j) { f[b + 40 + j.image.size()] = 0; }, true},
        CorruptionCase{"NameInTheHeader",
                       [](Bytes& f, uint32_t b, const SlotJob&) { f[b + 20] = 'X'; }, true},
        CorruptionCase{"Erased",
                       [](Bytes& f, uint32_t b, const SlotJob&) {
                           std::fill(f.begin() + b, f.begin() + b + 128 * kKiB, 0xFF);
                       },
                       false}),
    [](const auto& test) { return test.param.name; });

// With 4 slots the slot is erased as four sixteenth-sectors and written in
// the box's own division: slot 2 is the second half-megabyte.
TEST(KeySlot, FourSlotBoxStoresSlotTwoInItsSecondQuarter) {
    sim::BoxConfig config;
    config.slots = 4;
    Session s(config);
    ASSERT_TRUE(s.proto.TESTPROGRAMMERREADY(s.identity));
    ASSERT_EQ(s.identity.slotCount, 4);
    auto& flash = s.box.model.dataFlash();
    std::fill(flash.begin(), flash.end(), 0x00);
    const SlotJob j = job(3000, 6, "VIER");
    ASSERT_TRUE(storeSlot(s, 2, j));
    const Bytes stream = slotStream(j);
    EXPECT_TRUE(std::equal(stream.begin(), stream.end(), flash.begin() + 512 * kKiB));
    EXPECT_EQ(flash[512 * kKiB - 1], 0x00);
    EXPECT_EQ(flash[1024 * kKiB - 1], 0xFF) << "erased to the end of the slot";
    EXPECT_EQ(flash[1024 * kKiB], 0x00);
    EXPECT_EQ(s.box.model.slotCount(), 4) << "the box is back in its own division";
    ASSERT_TRUE(s.proto.READFILELISTFROMZEMBO(s.slots));
    EXPECT_EQ(s.slots[1], (KeySlot{"VIER", 6}));
}

TEST(SlotList, NamesAndVersionsOfTheStoredSlots) {
    Session s;
    ASSERT_TRUE(s.proto.TESTPROGRAMMERREADY(s.identity));
    ASSERT_TRUE(storeSlot(s, 1, job(200, 3, "BLINK", 1)));
    ASSERT_TRUE(storeSlot(s, 3, job(300, 12, "TWENTY CHARACTERS...", 2)));
    ASSERT_TRUE(storeSlot(s, 16, job(100, 255, "  LEADING", 3)));
    for (int i = 0; i < 16; ++i) {
        s.slots[i] = {"stale", 99};
    }
    s.clearWire();
    ASSERT_TRUE(s.proto.READFILELISTFROMZEMBO(s.slots));
    EXPECT_EQ(s.received().size(), 16u * 21);
    for (int i = 0; i < 16; ++i) {
        KeySlot expected;
        if (i == 0) {
            expected = {"BLINK", 3};
        } else if (i == 2) {
            expected = {"TWENTY CHARACTERS...", 12};
        } else if (i == 15) {
            expected = {"  LEADING", 255};
        }
        EXPECT_EQ(s.slots[i], expected) << "slot index " << i;
    }
}

// ---- RAM ----

TEST(BoxRam, ShowsTheDmxFrameAndTheLastFlashBlock) {
    Session s;
    ASSERT_TRUE(s.proto.TESTPROGRAMMERREADY(s.identity));
    s.proto.SETDMXDATABYTE(0x55, 44);
    s.proto.SETDMXDATABYTE(0xAA, 45);
    s.clearWire();
    s.proto.SETRAMADR(0x100 + 44);  // the frame sits at 0x100
    EXPECT_EQ(s.sent(), (Bytes{224, 44, 225, 2}));
    EXPECT_EQ(s.proto.READZEMBORAM(), 0x55);
    EXPECT_EQ(s.proto.READZEMBORAM(), 0xAA);
    EXPECT_EQ(s.proto.READZEMBORAM(), 0x00);

    const Bytes blk = blockOf(50);
    ASSERT_TRUE(s.proto.WRITEZEMBOBYTEINFLASH(toBlock(blk, 0, 32)));
    s.proto.SETRAMADR(0x400);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(s.proto.READZEMBORAM(), blk[i]);
    }
    // The RAM address and the DMX channel share command 224; neither
    // disturbs the other's pointer.
    s.proto.SETDMXDATABYTE(0x11, 46);
    s.expectDmxMirrorAgrees("after a level following a RAM read");
    s.settle();
    EXPECT_EQ(s.box.model.dmx().frame()[46], 0x11);
}

}  // namespace
}  // namespace zembo::e2e
