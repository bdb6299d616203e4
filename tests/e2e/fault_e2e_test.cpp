// A box that misbehaves: corrupted checksum replies make the block writer
// log, resynchronise and try again; a lost reply makes a routine fail
// cleanly, and the exchange after it works.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "tests/e2e/session.h"

namespace zembo::e2e {
namespace {

using sim::Fault;
using sim::FaultKind;

Bytes resync() {
    const auto& p = shared::kResyncPattern;
    return cat({Bytes(p.begin(), p.end()), repeat(192, 3)});
}

// ---- checksum replies ----

struct ChecksumCase {
    std::string name;
    int badReplies;  // the first N checksum replies arrive wrong
    bool result;
};

void PrintTo(const ChecksumCase& c, std::ostream* os) {
    *os << c.name;
}

class ChecksumRetry : public ::testing::TestWithParam<ChecksumCase> {};

// A block of 31 zeros and a one: checksum 1; the box's wrong reply is 0.
TEST_P(ChecksumRetry, LogsResyncsAndTriesAgain) {
    const ChecksumCase& c = GetParam();
    // At the box's real speed the resync is still on the line when the purge
    // after it comes; it must reach the box all the same.
    for (int32_t baud : {0, 115200}) {
        SCOPED_TRACE("baud " + std::to_string(baud));
        sim::BoxConfig config;
        config.baud = baud;
        for (int n = 1; n <= c.badReplies; ++n) {
            config.faults.push_back({FaultKind::BadChecksum, n});
        }
        Session s(config);
        ASSERT_TRUE(s.proto.RESETFLASHPROG());
        const Bytes block = cat({repeat(0, 31), {1}});
        s.clearWire();
        s.box.model.recordArrivals();
        EXPECT_EQ(s.proto.WRITEZEMBOBYTEINFLASH(toBlock(block, 0, 32)), c.result);

        const int tries = std::min(c.badReplies + 1, 5);
        Bytes sent;
        std::vector<std::string> log;
        for (int t = 0; t < tries; ++t) {
            sent = cat({sent, {231}, block});
            if (t < c.badReplies) {
                sent = cat({sent, resync()});
                log.push_back("Prüfsumme Ist  :   0");
                log.push_back("Prüfsumme Soll :   1");
            }
        }
        if (c.result) {
            sent.push_back(218);
        }
        EXPECT_EQ(s.sent(), sent);
        s.settle();
        EXPECT_EQ(s.box.model.arrivedBytes(), sent) << "nothing was lost on the way";
        EXPECT_EQ(s.log.lines, log);

        // The block is stored once, and the next one right behind it.
        const Bytes next = repeat(0x42, 32);
        ASSERT_TRUE(s.proto.WRITEZEMBOBYTEINFLASH(toBlock(next, 0, 32)));
        ASSERT_TRUE(s.proto.PROGFLASHPAGEREST());
        const Bytes expected = c.result ? cat({block, next}) : next;
        const auto& flash = s.box.model.dataFlash();
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), flash.begin()));
        EXPECT_EQ(flash[expected.size()], 0xFF);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, ChecksumRetry,
                         ::testing::Values(ChecksumCase{"OneBadReply", 1, true},
                                           ChecksumCase{"FourBadReplies", 4, true},
                                           ChecksumCase{"FiveBadReplies", 5, false}),
                         [](const auto& test) { return test.param.name; });

// The resync goes out right before the purge that clears the wrong reply
// away. On a slow line it is still on its way then: the purge waits until it
// has reached the box, and only then does the retry leave.
TEST(ResyncBeforeAPurge, ReachesTheBoxBeforeTheRetryLeaves) {
    sim::BoxConfig config;
    config.baud = 9600;  // 1042 us a byte
    config.faults = {{FaultKind::BadChecksum, 1}};
    Session s(config);
    ASSERT_TRUE(s.proto.RESETFLASHPROG());
    s.clearWire();
    s.box.model.recordArrivals();
    const Bytes block = cat({repeat(0, 31), {1}});
    ASSERT_TRUE(s.proto.WRITEZEMBOBYTEINFLASH(toBlock(block, 0, 32)));

    const Bytes sent = cat({{231}, block, resync(), {231}, block, {218}});
    ASSERT_EQ(s.sent(), sent);
    s.settle();
    EXPECT_EQ(s.box.model.arrivedBytes(), sent);
    std::vector<sim::Micros> sentAt;
    for (const auto& w : s.box.port.wire()) {
        if (w.direction == sim::WireByte::Direction::ToBox) {
            sentAt.push_back(w.at);
        }
    }
    const std::size_t resyncAt = 33;
    const std::size_t retryAt = resyncAt + resync().size();
    EXPECT_EQ(sentAt[retryAt] - sentAt[resyncAt], 7 * 1042)
        << "the retry leaves once the seven resync bytes have crossed the line";
    ASSERT_TRUE(s.proto.PROGFLASHPAGEREST());
    const auto& flash = s.box.model.dataFlash();
    EXPECT_TRUE(std::equal(block.begin(), block.end(), flash.begin()));
}

// A group read whose checksum arrives wrong is reported, with its bytes.
TEST(ChecksumRead, WrongChecksumOfAFlashGroup) {
    sim::BoxConfig config;
    config.faults = {{FaultKind::BadChecksum, 1}};
    Session s(config);
    s.box.model.dataFlash()[3] = 0x33;
    ASSERT_TRUE(s.proto.RESETFLASHPROG());
    Block32 payload{};
    EXPECT_FALSE(s.proto.READBYTEFROMFLASH(payload));
    EXPECT_EQ(payload[3], 0x33);
    EXPECT_TRUE(s.proto.READBYTEFROMFLASH(payload));
}

// A page load whose checksum comes back wrong: the load fails, the mirror
// still follows the box, which did take the bytes.
TEST(ChecksumLoad, WrongChecksumOfAPageLoad) {
    sim::BoxConfig config;
    config.faults = {{FaultKind::BadChecksum, 1}};
    Session s(config);
    ASSERT_TRUE(s.proto.INITPROGMODE(s.identity));
    EXPECT_FALSE(s.proto.MOVEAVRPAGE(64, toBlock(repeat(0x10, 8), 0, 8)));
    s.expectAddressMirrorAgrees("after the failed load");
    EXPECT_TRUE(s.proto.MOVEAVRPAGE(72, toBlock(repeat(0x20, 8), 0, 8)));
}

// ---- lost replies ----

struct DropCase {
    std::string name;
    int32_t processor;
    std::function<void(Session&)> prepare;
    int64_t dropAnswer;  // counted over the whole session: 193 and 194 are 1 and 2
    std::function<int32_t(Session&)> act;
    int32_t failure;
    std::function<void(Session&)> after;  // the next exchange still works
};

void PrintTo(const DropCase& c, std::ostream* os) {
    *os << c.name;
}

class DroppedReply : public ::testing::TestWithParam<DropCase> {};

TEST_P(DroppedReply, RoutineFailsAndTheNextExchangeWorks) {
    const DropCase& c = GetParam();
    sim::BoxConfig config;
    config.processor = c.processor;
    config.faults = {{FaultKind::DropReply, c.dropAnswer}};
    Session s(config);
    for (std::size_t i = 0; i < 64; ++i) {
        s.target().flash()[i] = static_cast<uint8_t>(i + 1);
    }
    c.prepare(s);
    EXPECT_EQ(c.act(s), c.failure);
    s.expectAddressMirrorAgrees("after the failure");
    c.after(s);
}

void identified(Session& s) {
    ASSERT_TRUE(s.proto.TESTPROGRAMMERREADY(s.identity));
}
void inProgrammingMode(Session& s) {
    ASSERT_TRUE(s.proto.INITPROGMODE(s.identity));
}

INSTANTIATE_TEST_SUITE_P(
    Routines, DroppedReply,
    ::testing::Values(
        DropCase{"ReadByte", kATmega328, inProgrammingMode, 4,
                 [](Session& s) { return s.proto.READAVRBYTE(0x10); }, -1,
                 [](Session& s) {
                     EXPECT_EQ(s.proto.currentAddress, -1) << "the box may have moved on";
                     s.clearWire();
                     EXPECT_EQ(s.proto.READAVRBYTE(0x11), 0x12);
                     EXPECT_EQ(s.sent().front(), 240) << "the address is sent again";
                 }},
        DropCase{"WriteByte", kAT90S2313, inProgrammingMode, 4,
                 [](Session& s) { return s.proto.PROGAVRBYTE(0x20, 0x01); }, -1,
                 [](Session& s) {
                     EXPECT_EQ(s.proto.PROGAVRBYTE(0x21, 0x02), 0x02);
                     EXPECT_EQ(s.proto.READAVRBYTE(0x20), 0x01);
                 }},
        DropCase{"PageLoad", kATmega328, inProgrammingMode, 4,
                 [](Session& s) {
                     return static_cast<int32_t>(
                         s.proto.MOVEAVRPAGE(128, toBlock(repeat(0, 8), 0, 8)));
                 },
                 0,
                 [](Session& s) {
                     EXPECT_TRUE(s.proto.MOVEAVRPAGE(128, toBlock(repeat(0, 8), 0, 8)));
                     s.proto.PROGAVRPAGE();
                     EXPECT_EQ(s.proto.READAVRBYTE(128), 0);
                 }},
        DropCase{"ProgrammingEnable", kATmega328, [](Session&) {}, 3,
                 [](Session& s) { return static_cast<int32_t>(s.proto.INITPROGMODE(s.identity)); },
                 0, [](Session& s) { EXPECT_TRUE(s.proto.INITPROGMODE(s.identity)); }},
        // A box that names itself but whose parameters are lost.
        DropCase{"Parameters", kATmega328, [](Session&) {}, 2,
                 [](Session& s) {
                     EXPECT_TRUE(s.proto.TESTPROGRAMMERREADY(s.identity));
                     EXPECT_EQ(s.identity.bootloaderVersion, -1);
                     EXPECT_EQ(s.identity.flashCode, -1);
                     EXPECT_EQ(s.identity.slotCount, 16);
                     return s.identity.firmwareVersion;
                 },
                 -1, [](Session& s) { EXPECT_EQ(s.proto.READSIGNATURE(), 0x14951E); }},
        DropCase{"SignatureEnable", kATmega328, identified, 3,
                 [](Session& s) { return s.proto.READSIGNATURE(); }, -2,
                 [](Session& s) { EXPECT_EQ(s.proto.READSIGNATURE(), 0x14951E); }},
        DropCase{"SignatureByte", kATmega328, identified, 5,
                 [](Session& s) { return s.proto.READSIGNATURE(); }, -1,
                 [](Session& s) { EXPECT_EQ(s.proto.READSIGNATURE(), 0x14951E); }},
        DropCase{"FlashPointer", kATmega328, identified, 3,
                 [](Session& s) { return static_cast<int32_t>(s.proto.RESETFLASHPROG()); }, 0,
                 [](Session& s) { EXPECT_TRUE(s.proto.RESETFLASHPROG()); }},
        // The lost checksum reply counts as a wrong one: logged as -1, then
        // the block goes again.
        DropCase{"BlockChecksum", kATmega328,
                 [](Session& s) {
                     identified(s);
                     ASSERT_TRUE(s.proto.RESETFLASHPROG());
                 },
                 4,
                 [](Session& s) {
                     const bool ok = s.proto.WRITEZEMBOBYTEINFLASH(toBlock(repeat(2, 32), 0, 32));
                     EXPECT_EQ(s.log.lines, (std::vector<std::string>{"Prüfsumme Ist  :   -1",
                                                                      "Prüfsumme Soll :   64"}));
                     return static_cast<int32_t>(ok);
                 },
                 1, [](Session& s) { EXPECT_TRUE(s.proto.PROGFLASHPAGEREST()); }},
        DropCase{"BlockMove", kATmega328,
                 [](Session& s) {
                     identified(s);
                     ASSERT_TRUE(s.proto.RESETFLASHPROG());
                 },
                 5,
                 [](Session& s) {
                     return static_cast<int32_t>(
                         s.proto.WRITEZEMBOBYTEINFLASH(toBlock(repeat(2, 32), 0, 32)));
                 },
                 0, [](Session& s) { EXPECT_TRUE(s.proto.PROGFLASHPAGEREST()); }},
        DropCase{"FlashRead", kATmega328, identified, 3,
                 [](Session& s) {
                     Block32 payload{};
                     const bool ok = s.proto.READBYTEFROMFLASH(payload);
                     EXPECT_EQ(payload[0], -1);
                     EXPECT_EQ(payload[7], -1);
                     return static_cast<int32_t>(ok);
                 },
                 0,
                 [](Session& s) {
                     Block32 payload{};
                     EXPECT_TRUE(s.proto.READBYTEFROMFLASH(payload));
                 }},
        DropCase{"SlotCheck", kATmega328,
                 [](Session& s) {
                     identified(s);
                     SlotJob j;
                     j.image = makeImage(200, 8);
                     const Bytes stream = slotStream(j);
                     std::copy(stream.begin(), stream.end(), s.box.model.dataFlash().begin());
                 },
                 3, [](Session& s) { return static_cast<int32_t>(s.proto.TESTFLASH(0)); }, 0,
                 [](Session& s) { EXPECT_TRUE(s.proto.TESTFLASH(0)); }},
        DropCase{
            "SlotList", kATmega328, identified, 6,
            [](Session& s) { return static_cast<int32_t>(s.proto.READFILELISTFROMZEMBO(s.slots)); },
            0, [](Session& s) { EXPECT_TRUE(s.proto.READFILELISTFROMZEMBO(s.slots)); }},
        DropCase{"BufferLevel", kATmega328, identified, 3,
                 [](Session& s) { return s.proto.GETPGDMXBUFFERLEVEL(); }, -1,
                 [](Session& s) { EXPECT_EQ(s.proto.GETPGDMXBUFFERLEVEL(), 0); }},
        DropCase{"RamByte", kATmega328, identified, 3,
                 [](Session& s) { return s.proto.READZEMBORAM(); }, -1,
                 [](Session& s) { EXPECT_EQ(s.proto.READZEMBORAM(), 0); }}),
    [](const auto& test) { return test.param.name; });

// A box that falls silent in the middle of a slot record: the list is
// incomplete, the record keeps the characters that came, and the records
// after it keep their former contents.
TEST(SilentMidway, SlotListKeepsWhatCame) {
    sim::BoxConfig config;
    // 164, four parameters, two whole records, a version byte and four name
    // characters.
    config.faults = {{FaultKind::SilentAfter, 5 + 2 * 21 + 1 + 4}};
    Session s(config);
    auto& flash = s.box.model.dataFlash();
    const uint32_t base = 2 * 128 * 1024;
    const Bytes header = slotHeader(SlotJob{Bytes(100, 0), kATmega328, 0, 0, 0, 5, 7, "ABCDEFGH"});
    std::copy(header.begin(), header.end(), flash.begin() + base);
    ASSERT_TRUE(s.proto.TESTPROGRAMMERREADY(s.identity));
    s.slots[3] = {"OLD", 9};
    EXPECT_FALSE(s.proto.READFILELISTFROMZEMBO(s.slots));
    EXPECT_EQ(s.slots[2], (KeySlot{"ABCD", 5}));
    EXPECT_EQ(s.slots[3], (KeySlot{"OLD", 9}));
}

}  // namespace
}  // namespace zembo::e2e
