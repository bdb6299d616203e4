// The packet readers against byte-exact packets: the good ones give their
// levels, every bad one its fault, and none is read past its end.

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "dmxnet/packets.h"
#include "tests/dmxnet/packet_builders.h"

namespace zembo::dmxnet {
namespace {

using testing::Bytes;

// A packet copied into a buffer of exactly its size, so a read past the end
// is an error the sanitizers see.
struct Exact {
    // The array is allocated at exactly b.size() bytes, even zero for an empty packet, so the
    // Empty cases give the reader a span with no byte it may touch.
    explicit Exact(const Bytes& b) : data(new uint8_t[b.size()]), size(b.size()) {
        std::copy(b.begin(), b.end(), data.get());
    }
    std::span<const uint8_t> span() const { return {data.get(), size}; }
    std::unique_ptr<uint8_t[]> data;
    std::size_t size;
};

TEST(ArtNetReader, TakesAnArtDmxOfFourLevelsOnItsPortAddress) {
    const Bytes packet = {'A',  'r',  't',  '-',  'N',  'e',  't',  0x00, 0x00, 0x50, 0x00,
                          0x0E, 0x07, 0x00, 0x23, 0x01, 0x00, 0x04, 10,   20,   30,   255};
    const Exact exact(packet);
    // The second argument is the universe the reader takes: here the packet's own 0x0123. The bad
    // cases read with 0, so artDmx(1) and artDmx(0x100) come back as OtherUniverse.
    const DmxPacket p = readArtNet(exact.span(), 0x0123);
    ASSERT_EQ(p.fault, PacketFault::None);
    EXPECT_EQ(p.kind, PacketKind::Levels);
    EXPECT_EQ(p.universe, 0x0123);
    EXPECT_EQ(p.sequence, 7);
    EXPECT_EQ(Bytes(p.levels.begin(), p.levels.end()), (Bytes{10, 20, 30, 255}));
    // Ties the hand-written bytes to the artDmx builder, so the cases built with it below rest on
    // a byte-exact packet.
    EXPECT_EQ(packet, testing::artDmx(0x0123, {10, 20, 30, 255}, 7));
}

TEST(ArtNetReader, KnowsAPollAndIgnoresOtherOpcodes) {
    const Exact poll(testing::artPoll());
    EXPECT_EQ(readArtNet(poll.span(), 0).kind, PacketKind::Poll);
    Bytes sync = testing::artPoll();
    // A poll with its opcode bytes 8 and 9 overwritten: an opcode the reader does not handle is no
    // fault, only Ignored.
    sync[8] = 0x00;
    sync[9] = 0x52;  // OpSync
    const Exact exactSync(sync);
    const DmxPacket p = readArtNet(exactSync.span(), 0);
    EXPECT_EQ(p.fault, PacketFault::None);
    EXPECT_EQ(p.kind, PacketKind::Ignored);
}

struct BadCase {
    std::string name;
    Bytes packet;
    PacketFault fault;
};

// Lets gtest print a failing parameter by its name rather than as the bytes of the whole struct.
void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.name;
}

// Both helpers take the packet by value, so each case changes its own copy of a builder's output.
Bytes withByte(Bytes b, std::size_t at, uint8_t value) {
    b[at] = value;
    return b;
}

// resize to a smaller size drops the tail; the 22-byte ArtDmx with four levels is cut to 11, 17
// and 21 below, each short of its end.
Bytes cut(Bytes b, std::size_t size) {
    b.resize(size);
    return b;
}

const Bytes kFour = {1, 2, 3, 4};

class ArtNetBad : public ::testing::TestWithParam<BadCase> {};

// Every fault must leave levels empty, and the fault's name is printed on a mismatch; Exact turns
// any read beyond a cut or lengthened packet into a sanitizer report.
TEST_P(ArtNetBad, IsDroppedWithItsFault) {
    const Exact exact(GetParam().packet);
    const DmxPacket p = readArtNet(exact.span(), 0);
    EXPECT_EQ(p.fault, GetParam().fault) << faultName(p.fault);
    EXPECT_TRUE(p.levels.empty());
}

// The generator names each case after BadCase::name, so every name in a suite must be unique and
// fit a gtest test name.
INSTANTIATE_TEST_SUITE_P(
    Packets, ArtNetBad,
    ::testing::Values(
        BadCase{"Empty", {}, PacketFault::Short},
        BadCase{"HeaderCut", cut(testing::artDmx(0, kFour), 11), PacketFault::Short},
        BadCase{"DmxHeaderCut", cut(testing::artDmx(0, kFour), 17), PacketFault::Short},
        BadCase{"LevelsCut", cut(testing::artDmx(0, kFour), 21), PacketFault::Short},
        BadCase{"LengthBeyondThePacket", withByte(testing::artDmx(0, kFour), 16, 0x01),
                PacketFault::Short},
        BadCase{"WrongId", withByte(testing::artDmx(0, kFour), 3, 'n'), PacketFault::WrongId},
        BadCase{"Version13", withByte(testing::artDmx(0, kFour), 11, 13),
                PacketFault::WrongVersion},
        BadCase{"NoLevels", testing::artDmx(0, {}), PacketFault::BadLength},
        BadCase{"Length513", testing::artDmx(0, Bytes(513, 9)), PacketFault::BadLength},
        BadCase{"OtherUniverse", testing::artDmx(1, kFour), PacketFault::OtherUniverse},
        BadCase{"OtherNet", testing::artDmx(0x100, kFour), PacketFault::OtherUniverse}),
    [](const auto& param) { return param.param.name; });

TEST(SacnReader, TakesADataPacketWithItsSourcePriorityAndLevels) {
    const auto source = testing::sacnSource(0x5A, 150, "Desk A");
    const Bytes packet = testing::sacnData(source, 7, {0, 128, 255}, 42);
    // The head of the packet as E1.31 lays it out.
    const Bytes head = {0x00, 0x10, 0x00, 0x00, 'A',  'S',  'C',  '-',  'E',  '1',  '.',
                        '1',  '7',  0x00, 0x00, 0x00, 0x70, 0x71, 0x00, 0x00, 0x00, 0x04};
    // The first 22 bytes are compared with the layout written out above, and the size pins the
    // packet with three levels at 129 bytes, so 126 bytes come before the levels.
    EXPECT_EQ(Bytes(packet.begin(), packet.begin() + 22), head);
    EXPECT_EQ(packet.size(), 129u);
    const Exact exact(packet);
    const DmxPacket p = readSacn(exact.span(), 7);
    ASSERT_EQ(p.fault, PacketFault::None);
    EXPECT_EQ(p.kind, PacketKind::Levels);
    EXPECT_EQ(p.priority, 150);
    EXPECT_EQ(p.sequence, 42);
    EXPECT_EQ(p.sourceName, "Desk A");
    EXPECT_EQ(p.cid, source.cid);
    EXPECT_FALSE(p.terminated);
    EXPECT_EQ(Bytes(p.levels.begin(), p.levels.end()), (Bytes{0, 128, 255}));
}

TEST(SacnReader, SeesTheTerminatedBitAndLeavesPreviewAndOtherStartCodesAlone) {
    const auto source = testing::sacnSource(1, 100);
    // Each packet is read for universe 1, the one it was built for, so Ignored and terminated come
    // from the byte the builder was given, not from a universe mismatch.
    const Exact terminated(testing::sacnData(source, 1, {5}, 1, 0x40));
    EXPECT_TRUE(readSacn(terminated.span(), 1).terminated);
    const Exact preview(testing::sacnData(source, 1, {5}, 1, 0x80));
    EXPECT_EQ(readSacn(preview.span(), 1).kind, PacketKind::Ignored);
    const Exact priorities(testing::sacnData(source, 1, {5}, 1, 0, 0xDD));
    EXPECT_EQ(readSacn(priorities.span(), 1).kind, PacketKind::Ignored);
}

// Built once with four levels, so 130 bytes (126 + 4); the bad cases copy it, and the fixture
// reads them for its universe 1.
const Bytes kGoodSacn = testing::sacnData(testing::sacnSource(3, 100), 1, {1, 2, 3, 4}, 0);

// put16 writes a 16-bit value at `at` into a copy, leaving kGoodSacn as it is for the other cases.
Bytes sacnWith16(std::size_t at, uint16_t value) {
    Bytes b = kGoodSacn;
    testing::put16(b, at, value);
    return b;
}

class SacnBad : public ::testing::TestWithParam<BadCase> {};

TEST_P(SacnBad, IsDroppedWithItsFault) {
    const Exact exact(GetParam().packet);
    const DmxPacket p = readSacn(exact.span(), 1);
    EXPECT_EQ(p.fault, GetParam().fault) << faultName(p.fault);
    EXPECT_TRUE(p.levels.empty());
}

// With 130 bytes in kGoodSacn, a cut to 125 ends inside the 126 bytes before the levels and a cut
// to 129 drops the last level. 0x7000 | 200 is 0x70C8: the top nibble 0x7 stays as in the good
// packet, whose byte 16 is 0x70, so only the lower 12 bits change.
INSTANTIATE_TEST_SUITE_P(
    Packets, SacnBad,
    ::testing::Values(
        BadCase{"Empty", {}, PacketFault::Short},
        BadCase{"HeaderCut", cut(kGoodSacn, 125), PacketFault::Short},
        BadCase{"LevelsCut", cut(kGoodSacn, 129), PacketFault::Short},
        BadCase{"CountBeyondThePacket", sacnWith16(123, 6), PacketFault::Short},
        BadCase{"WrongPreamble", sacnWith16(0, 0x0011), PacketFault::WrongId},
        BadCase{"WrongAcnId", withByte(kGoodSacn, 9, '2'), PacketFault::WrongId},
        BadCase{"WrongFramingVector", withByte(kGoodSacn, 43, 0x03), PacketFault::WrongVersion},
        BadCase{"WrongAddressType", withByte(kGoodSacn, 118, 0xA2), PacketFault::WrongVersion},
        BadCase{"Priority201", withByte(kGoodSacn, 108, 201), PacketFault::WrongVersion},
        BadCase{"UniverseZero", sacnWith16(113, 0), PacketFault::WrongVersion},
        BadCase{"OnlyTheStartCode", sacnWith16(123, 1), PacketFault::BadLength},
        BadCase{"Count514", sacnWith16(123, 514), PacketFault::BadLength},
        BadCase{"RootLengthWrong", sacnWith16(16, 0x7000 | 200), PacketFault::BadLength},
        BadCase{"DmpLengthWrong", sacnWith16(115, 0x7000 | 3), PacketFault::BadLength},
        BadCase{"OtherUniverse", sacnWith16(113, 2), PacketFault::OtherUniverse}),
    [](const auto& param) { return param.param.name; });

// Levels i * 7 wrap at 256, e.g. i = 40 gives 280 - 256 = 24, so each channel differs from its
// neighbour by 7 mod 256 and a shifted or cut copy fails the comparison.
TEST(SacnReader, TakesAFullUniverse) {
    Bytes levels(512);
    for (std::size_t i = 0; i < levels.size(); ++i) {
        levels[i] = static_cast<uint8_t>(i * 7);
    }
    const Exact exact(testing::sacnData(testing::sacnSource(1, 100), 63999, levels, 0));
    // 638 is the 126 bytes before the levels plus 512; universe 63999 is the top of the range
    // zembo-cli accepts for sACN.
    EXPECT_EQ(exact.size, 638u);
    const DmxPacket p = readSacn(exact.span(), 63999);
    ASSERT_EQ(p.fault, PacketFault::None);
    EXPECT_EQ(Bytes(p.levels.begin(), p.levels.end()), levels);
}

TEST(ArtPollReply, NamesTheNodeItsAddressAndItsOutputPort) {
    NodeIdentity node;
    node.ipv4 = {127, 0, 0, 2};
    node.universe = 0x0123;
    node.shortName = "ZEMBO DMX";
    node.longName = "ZEMBO box DMX output on /dev/ttyUSB0";
    const Bytes r = artPollReply(node);
    ASSERT_EQ(r.size(), 239u);
    EXPECT_EQ(Bytes(r.begin(), r.begin() + 20),
              (Bytes{'A', 'r', 't', '-', 'N',  'e',  't', 0, 0x00, 0x21,
                     127, 0,   0,   2,   0x36, 0x19, 0,   0, 0x01, 0x02}));
    // std::string built from a char pointer stops at the first zero byte, so these checks also
    // need each name to end inside its field.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r[26])), "ZEMBO DMX");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r[44])), node.longName);
    EXPECT_EQ(r[173], 1);     // one port
    EXPECT_EQ(r[174], 0x80);  // it outputs DMX512
    EXPECT_EQ(r[190], 0x03);  // on universe 3 of sub-net 2, net 1
}

TEST(ArtPollReply, CutsNamesToTheirFieldsWithTheirEnd) {
    NodeIdentity node;
    node.shortName = std::string(40, 'x');
    const Bytes r = artPollReply(node);
    // Forty characters are cut to 17 at offsets 26 to 42 and a zero at 43, filling the 18 bytes
    // between the short name at 26 and the long name at 44.
    EXPECT_EQ(r[26 + 16], 'x');
    EXPECT_EQ(r[26 + 17], 0);
}

TEST(SacnGroup, IsTheUniversesMulticastAddress) {
    // The universe fills the low 16 bits unchanged below 0xEFFF, e.g. 0x1234 gives 0xEFFF1234.
    EXPECT_EQ(sacnMulticastGroup(1), 0xEFFF0001u);
    EXPECT_EQ(sacnMulticastGroup(0x1234), 0xEFFF1234u);
}

}  // namespace
}  // namespace zembo::dmxnet
