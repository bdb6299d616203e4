// Faults the box can be told to show, and the text form of the option.

#include <gtest/gtest.h>

#include "wire_support.h"

namespace zembo::sim::test {
namespace {

// The config has default settings plus exactly the listed faults.
BoxConfig withFaults(std::initializer_list<Fault> faults) {
    BoxConfig c;
    c.faults = faults;
    return c;
}

// Silent takes no count. Drop-reply and unit-silent need a count of at least 1, while silent-after
// accepts 0. A missing count, an empty count, a trailing character and an unknown name are all
// rejected.
TEST(FaultText, ParsesEveryKindAndRejectsNonsense) {
    struct Case {
        const char* text;
        std::optional<Fault> fault;
    };
    const Case cases[] = {
        {"silent", Fault{FaultKind::Silent, 0}},
        {"drop-reply:3", Fault{FaultKind::DropReply, 3}},
        {"bad-checksum:1", Fault{FaultKind::BadChecksum, 1}},
        {"silent-after:0", Fault{FaultKind::SilentAfter, 0}},
        {"silent-after:25", Fault{FaultKind::SilentAfter, 25}},
        {"garble-tunnel:7", Fault{FaultKind::GarbleTunnel, 7}},
        {"unit-silent:3", Fault{FaultKind::UnitSilent, 3}},
        {"unit-silent:0", std::nullopt},
        {"silent:2", std::nullopt},
        {"drop-reply", std::nullopt},
        {"drop-reply:0", std::nullopt},
        {"drop-reply:-1", std::nullopt},
        {"drop-reply:3x", std::nullopt},
        {"drop-reply:", std::nullopt},
        {"bogus:1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto fault = parseFault(c.text, &error);
        EXPECT_EQ(fault, c.fault) << c.text;
        // parseFault fills the error text exactly when it returns no fault.
        EXPECT_EQ(error.empty(), c.fault.has_value()) << c.text;
        if (fault) {
            // Every accepted fault prints back to the same text it was parsed from.
            EXPECT_EQ(faultText(*fault), c.text);
        }
    }
}

// Identify, 241, 208 and 194 all go unanswered. The 229 4 still takes effect, as slotCount shows.
TEST(Faults, SilentBoxNeverAnswers) {
    Wire wire(withFaults({{FaultKind::Silent, 0}}));
    EXPECT_EQ(wire.send(cat({identifyAttempt(), {241, 208, 194}})), Bytes{});
    // It still listens.
    EXPECT_EQ(wire.send({229, 4}), Bytes{});
    EXPECT_EQ(wire.box.slotCount(), 4);
}

// A box whose first two identification answers are lost answers the third
// attempt; 194 is answered in full.
TEST(Faults, DroppedRepliesAreWholeAnswers) {
    // Each DropReply count names one whole reply to drop, here the first and the second, so the
    // third identify is answered.
    Wire wire(withFaults({{FaultKind::DropReply, 1}, {FaultKind::DropReply, 2}}));
    EXPECT_EQ(wire.send(identifyAttempt()), Bytes{});
    EXPECT_EQ(wire.send(identifyAttempt()), Bytes{});
    EXPECT_EQ(wire.send(identifyAttempt()), Bytes{164});
    EXPECT_EQ(wire.send({194}), (Bytes{30, 12, 38, 16}));
}

// Only checksum replies are counted. The 6 from 217 does not advance the count, so the second
// block's checksum comes back as 0 instead of 1. The fault hits once, and the resent block is
// correct.
TEST(Faults, BadChecksumHitsOnlyTheNthChecksumReply) {
    Wire wire(withFaults({{FaultKind::BadChecksum, 2}}));
    const Bytes block = cat({repeat(0, 31), {1}});
    EXPECT_EQ(wire.send(cat({{231}, block})), Bytes{1});
    EXPECT_EQ(wire.send({217}), Bytes{6}) << "not a checksum reply";
    EXPECT_EQ(wire.send(cat({{231}, block})), Bytes{0}) << "the second checksum reply";
    // The program resynchronises and sends the block again.
    EXPECT_EQ(wire.send(cat({{0x5A, 0x3C, 0x96, 0x69, 192, 192, 192, 231}, block})), Bytes{1});
}

// Eight erased bytes sum to 2040, which is 248 mod 256. The corrupted checksum is therefore the
// final 249, while the data bytes stay intact.
TEST(Faults, BadChecksumOfAFlashReadIsItsLastByte) {
    Wire wire(withFaults({{FaultKind::BadChecksum, 1}}));
    EXPECT_EQ(wire.send({214}), (Bytes{255, 255, 255, 255, 255, 255, 255, 255, 249}));
}

// After 193's one byte, only two of 194's four bytes get out before the box goes quiet.
TEST(Faults, SilentAfterNReplyBytes) {
    Wire wire(withFaults({{FaultKind::SilentAfter, 3}}));
    EXPECT_EQ(wire.send({193}), Bytes{164});
    EXPECT_EQ(wire.send({194}), (Bytes{30, 12}));
    EXPECT_EQ(wire.send({193}), Bytes{});
}

// 68 = 3 * 21 + 5, spread over the sixteen 227 list requests.
TEST(Faults, ListStopsInTheMiddleOfARecord) {
    // Three whole records of 21 bytes, then five bytes of the fourth.
    Wire wire(withFaults({{FaultKind::SilentAfter, 68}}));
    std::size_t received = 0;
    for (uint8_t i = 0; i < 16; ++i) {
        received += wire.send({227, i}).size();
    }
    EXPECT_EQ(received, 68u);
}

}  // namespace
}  // namespace zembo::sim::test
