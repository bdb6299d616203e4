// The bridge on the loopback: Art-Net and sACN packets the test sends as a
// console would end up in the virtual box's DMX frame.

#include <gtest/gtest.h>

#include "tests/desk/desk_rig.h"
#include "tests/dmxnet/bridge_rig.h"

namespace zembo::dmxnet {
namespace {

using testing::artDmx;
using testing::BridgeRig;
using testing::Bytes;
using testing::frameOf;
using testing::sacnData;
using testing::sacnSource;

// The box's bytes that select a channel and set a level.
using desk::testing::level;
// Wraps the desk rig's channel-select bytes so the expected wire traces below read as an address
// followed by levels.
Bytes channelAddress(int c) {
    return desk::testing::channel(c);
}

// The rig's constructor has already started the bridge, so the output is on before the test
// begins. settle() lets the box act on what stop() wrote. The wire then holds exactly the single
// byte 196.
TEST(Bridge, SwitchesTheOutputOnAndOffAroundItsRun) {
    BridgeRig rig;
    ASSERT_EQ(rig.openError, "");
    EXPECT_TRUE(rig.session.box.model.dmx().outputOn());
    rig.bridge().stop();
    rig.session.settle();
    EXPECT_FALSE(rig.session.box.model.dmx().outputOn());
    EXPECT_EQ(rig.session.sent(), (Bytes{196}));
}

TEST(Bridge, ArtDmxLevelsReachTheBoxFrame) {
    BridgeRig rig;
    ASSERT_EQ(rig.openError, "");
    rig.toArtNet(artDmx(0, {10, 20, 30}));
    rig.flush();
    EXPECT_EQ(rig.frame(), frameOf({10, 20, 30}));
    EXPECT_EQ(rig.bridge().counts().artnetPackets, 1u);
}

TEST(Bridge, SendsOnlyChangedChannelsWithOneAddressForNeighbours) {
    BridgeRig rig;
    ASSERT_EQ(rig.openError, "");
    Bytes levels(16, 0);
    levels[5] = 1;
    levels[6] = 2;
    levels[8] = 3;   // one unchanged channel between: its level is cheaper than an address
    levels[12] = 4;  // three between: a new address
    rig.toArtNet(artDmx(0, levels));
    rig.flush();
    // Trace: one address for 5, then levels for 5, 6, 7 (the 0 filling the gap) and 8, then a
    // fresh address for 12 and its level.
    const Bytes expected = e2e::cat(
        {channelAddress(5), level(1), level(2), level(0), level(3), channelAddress(12), level(4)});
    EXPECT_EQ(rig.session.sent(), expected);
    rig.session.clearWire();
    rig.toArtNet(artDmx(0, levels));
    rig.flush();
    // The box frame already matches these levels, so a second identical packet produces no changes
    // to send.
    EXPECT_EQ(rig.session.sent(), Bytes{}) << "the same levels again send nothing";
}

TEST(Bridge, AFullUniverseChangeArrivesWholeInAboutOneKibibyte) {
    BridgeRig rig;
    ASSERT_EQ(rig.openError, "");
    Bytes levels(512);
    sim::DmxFrame expected{};
    for (std::size_t i = 0; i < levels.size(); ++i) {
        // The levels run 1..255 and then wrap back to 1, never reaching 0. Every one of the 512
        // channels therefore differs from the all-zero start and must be sent.
        levels[i] = static_cast<uint8_t>(1 + i % 255);
        expected[i] = levels[i];
    }
    rig.toSacn(sacnData(sacnSource(1, 100), 1, levels, 1));
    rig.flush();
    EXPECT_EQ(rig.frame(), expected);
    // With every channel changed, the total is 4 + 2 × 512 = 1028 bytes, which is the "about one
    // kibibyte" in the test name.
    EXPECT_EQ(rig.session.sent().size(), 4u + 2u * 512u);
}

TEST(Bridge, NewerLevelsReplaceOlderOnesWhileTheLineIsBusy) {
    sim::BoxConfig paced;
    // A real baud rate makes the first level occupy the line in virtual time, so later packets
    // queue behind it instead of going out at once.
    paced.baud = 115200;
    BridgeRig rig({}, paced);
    ASSERT_EQ(rig.openError, "");
    rig.toArtNet(artDmx(0, {1}));
    rig.node->serviceOnce(0);  // goes at once: the line is free
    for (uint8_t v : {2, 3, 4, 5, 6, 7}) {
        rig.toArtNet(artDmx(0, {v}));
        rig.node->serviceOnce(0);  // the line still carries the first level
    }
    rig.flush();
    EXPECT_EQ(rig.frame(), frameOf({7}));
    // The six levels that arrived while the line was busy collapse into the newest one. Only 7
    // follows the first level.
    EXPECT_EQ(rig.session.sent(),
              e2e::cat({channelAddress(0), level(1), channelAddress(0), level(7)}));
}

TEST(Bridge, SacnArrivesByUnicastAndByTheUniversesGroup) {
    BridgeSettings settings;
    // 0x0102 is universe 258. The second packet reaches it through that universe's multicast group
    // rather than the node's own address.
    settings.sacnUniverse = 0x0102;
    BridgeRig rig(settings);
    ASSERT_EQ(rig.openError, "");
    const auto source = sacnSource(1, 100);
    rig.toSacn(sacnData(source, 0x0102, {11, 12}, 1));
    rig.flush();
    EXPECT_EQ(rig.frame(), frameOf({11, 12}));
    rig.toSacnGroup(sacnData(source, 0x0102, {21, 22}, 2), 0x0102);
    rig.flush();
    EXPECT_EQ(rig.frame(), frameOf({21, 22}));
    EXPECT_EQ(rig.bridge().counts().sacnPackets, 2u);
}

TEST(Bridge, TheHigherPriorityWinsAndATerminatedStreamHandsBack) {
    BridgeRig rig;
    ASSERT_EQ(rig.openError, "");
    const auto main = sacnSource(1, 100, "main");
    const auto backup = sacnSource(2, 150, "backup");
    rig.toSacn(sacnData(main, 1, {50, 60, 70}, 1));
    rig.toSacn(sacnData(backup, 1, {10}, 1));
    rig.flush();
    // Only the higher-priority source counts. Channels 1 and 2 take backup's zeros instead of
    // main's 60 and 70.
    EXPECT_EQ(rig.frame(), frameOf({10})) << "priority 150 outranks 100, even its zeros";
    ASSERT_NE(rig.bridge().leadingSource(), nullptr);
    EXPECT_EQ(rig.bridge().leadingSource()->name, "backup");
    // Options 0x40 marks the stream terminated. The bridge drops backup, which leaves one source,
    // and main's levels come back.
    rig.toSacn(sacnData(backup, 1, {10}, 2, 0x40));
    rig.flush();
    EXPECT_EQ(rig.frame(), frameOf({50, 60, 70}));
    EXPECT_EQ(rig.bridge().sources().size(), 1u);
}

TEST(Bridge, EqualPrioritiesMergeHighestTakesPrecedence) {
    BridgeRig rig;
    ASSERT_EQ(rig.openError, "");
    rig.toSacn(sacnData(sacnSource(1, 100), 1, {100, 0, 30}, 1));
    rig.toSacn(sacnData(sacnSource(2, 100), 1, {0, 200, 20, 5}, 1));
    rig.toArtNet(artDmx(0, {0, 0, 0, 0, 9}));
    rig.flush();
    // At equal priority each channel takes the highest level offered. Channel 2 takes 30 over 20,
    // channels 3 and 4 have a single nonzero sender, and the Art-Net level joins the same merge.
    EXPECT_EQ(rig.frame(), frameOf({100, 200, 30, 5, 9}));
}

TEST(Bridge, LatePacketsOfASourceAreDropped) {
    BridgeRig rig;
    ASSERT_EQ(rig.openError, "");
    const auto source = sacnSource(1, 100);
    rig.toSacn(sacnData(source, 1, {40}, 10));
    // Sequence 9 after 10 counts as late and leaves the frame at 40.
    rig.toSacn(sacnData(source, 1, {30}, 9));
    rig.flush();
    EXPECT_EQ(rig.frame(), frameOf({40}));
    EXPECT_EQ(rig.bridge().counts().late, 1u);
}

struct LossCase {
    OnLoss onLoss;
    // This is the whole frame expected once the source has been declared lost under this loss
    // policy.
    sim::DmxFrame after;
};

class BridgeDataLoss : public ::testing::TestWithParam<LossCase> {};

TEST_P(BridgeDataLoss, AfterTwoAndAHalfSecondsHoldsOrBlacksOut) {
    BridgeSettings settings;
    settings.onLoss = GetParam().onLoss;
    BridgeRig rig(settings);
    ASSERT_EQ(rig.openError, "");
    rig.toSacn(sacnData(sacnSource(1, 100), 1, {80, 90}, 1));
    rig.flush();
    rig.wait(2'400'000);
    EXPECT_EQ(rig.frame(), frameOf({80, 90})) << "not lost yet";
    EXPECT_EQ(rig.bridge().sources().size(), 1u);
    // 2.4 s plus 0.1 s reaches the 2.5 s loss time. The flush that follows carries whatever the
    // loss changed onto the line.
    rig.wait(100'000);
    rig.flush();
    EXPECT_EQ(rig.bridge().sources().size(), 0u);
    EXPECT_EQ(rig.frame(), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(OnLoss, BridgeDataLoss,
                         ::testing::Values(LossCase{OnLoss::Hold, frameOf({80, 90})},
                                           LossCase{OnLoss::Blackout, frameOf({})}),
                         [](const auto& param) {
                             // Gives each instance a readable suffix in place of a numeric index.
                             return param.param.onLoss == OnLoss::Hold ? "Hold" : "Blackout";
                         });

TEST(Bridge, ATerminatedLastStreamIsALossAtOnce) {
    BridgeSettings settings;
    settings.onLoss = OnLoss::Blackout;
    BridgeRig rig(settings);
    ASSERT_EQ(rig.openError, "");
    const auto source = sacnSource(1, 100);
    rig.toSacn(sacnData(source, 1, {80, 90}, 1));
    rig.flush();
    rig.toSacn(sacnData(source, 1, {80, 90}, 2, 0x40));
    rig.flush();
    // Termination of the only source counts as a loss right away, so the frame blacks out without
    // the 2.5 s wait.
    EXPECT_EQ(rig.frame(), frameOf({}));
}

TEST(Bridge, BadPacketsAreCountedAndChangeNothing) {
    BridgeRig rig;
    ASSERT_EQ(rig.openError, "");
    rig.toArtNet(artDmx(0, {5}));
    rig.flush();
    rig.session.clearWire();
    Bytes shortPacket = artDmx(0, {9, 9});
    // The header claims two levels, but the packet is cut so that only one level byte remains.
    shortPacket.resize(19);
    rig.toArtNet(shortPacket);
    rig.toArtNet(artDmx(3, {9}));
    rig.toSacn(sacnData(sacnSource(1, 100), 2, {9}, 1));
    rig.toSacn(Bytes(700, 0xFF));
    rig.flush();
    EXPECT_EQ(rig.frame(), frameOf({5}));
    EXPECT_EQ(rig.session.sent(), Bytes{});
    const BridgeCounts& c = rig.bridge().counts();
    // The four bad packets are the truncated ArtDmx, port address 3, sACN universe 2 and 700 bytes
    // of 0xFF. Of these, port 3 and universe 2 are the two OtherUniverse faults.
    EXPECT_EQ(c.badTotal(), 4u);
    EXPECT_EQ(c.bad[static_cast<std::size_t>(PacketFault::OtherUniverse)], 2u);
}

// The reply names the node and the address a console sends to; a node on
// every interface must not tell the console 0.0.0.0, which names no
// address to send to, but the interface that reaches the console.
TEST(Bridge, AnswersArtPollWithItsNodeAndAnAddressTheConsoleReaches) {
    // Runs once with the node bound to loopback and once with it bound to every interface (0).
    // Both runs must report the same address to the console.
    for (const uint32_t listen : {testing::kLoopback, uint32_t{0}}) {
        SCOPED_TRACE(ipv4Text(listen));
        BridgeSettings artNetOnly;
        artNetOnly.sacn = false;
        BridgeRig rig(artNetOnly, {}, listen);
        ASSERT_EQ(rig.openError, "");
        rig.toArtNet(testing::artPoll());
        rig.flush();
        const auto reply = rig.consoleReceives();
        ASSERT_TRUE(reply.has_value());
        ASSERT_EQ(reply->size(), 239u);
        // ArtPoll carries 0x20 at offset 9, the high byte of its opcode, and the reply must carry
        // 0x21 there.
        EXPECT_EQ((*reply)[9], 0x21);
        EXPECT_EQ(Bytes(reply->begin() + 10, reply->begin() + 14), (Bytes{127, 0, 0, 1}));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&(*reply)[44])),
                  "ZEMBO box DMX output on COM1");
    }
}

}  // namespace
}  // namespace zembo::dmxnet
