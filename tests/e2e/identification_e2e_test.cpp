// Identification and working modes: the program's handshake against the
// virtual box in each of its shapes, programming mode, the slot count the
// box reports back, and the restart into the box's bootloader with a
// firmware update through it.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "tests/e2e/session.h"

namespace zembo::e2e {
namespace {

// One identification attempt as the program puts it on the wire.
Bytes attempt() {
    const auto& p = shared::kResyncPattern;
    return cat({repeat(192, 4), Bytes(p.begin(), p.end()), repeat(192, 5), {193}});
}

Bytes attempts(int n) {
    Bytes out;
    for (int i = 0; i < n; ++i) {
        out = cat({out, attempt()});
    }
    return out;
}

// What the identification leaves in the shared state.
struct Identity {
    int32_t firmwareType, firmwareVersion, bootloaderVersion, flashCode, slotCount;
};

struct IdentifyCase {
    std::string name;
    std::function<void(sim::BoxConfig&)> shape;
    bool ready;
    Identity identity;
    Bytes sent;
    Bytes received;
};

void PrintTo(const IdentifyCase& c, std::ostream* os) {
    *os << c.name;
}

class Identify : public ::testing::TestWithParam<IdentifyCase> {};

TEST_P(Identify, StateAndWireAgreeWithTheBox) {
    const IdentifyCase& c = GetParam();
    // The same exchange on an unpaced line and at the box's real speed.
    for (int32_t baud : {0, 115200}) {
        SCOPED_TRACE("baud " + std::to_string(baud));
        sim::BoxConfig config;
        config.baud = baud;
        c.shape(config);
        Session s(config);
        EXPECT_EQ(s.proto.TESTPROGRAMMERREADY(s.identity), c.ready);
        EXPECT_EQ(s.identity.firmwareType, c.identity.firmwareType);
        EXPECT_EQ(s.identity.firmwareVersion, c.identity.firmwareVersion);
        EXPECT_EQ(s.identity.bootloaderVersion, c.identity.bootloaderVersion);
        EXPECT_EQ(s.identity.flashCode, c.identity.flashCode);
        EXPECT_EQ(s.identity.slotCount, c.identity.slotCount);
        EXPECT_EQ(s.sent(), c.sent);
        EXPECT_EQ(s.received(), c.received);
    }
}

void defaultBox(sim::BoxConfig&) {}
void fourSlotsEightMbyte(sim::BoxConfig& c) {
    c.slots = 4;
    c.flashMbyte = 8;
    c.firmwareVersion = 27;
    c.bootloaderVersion = 9;
}
void inBootloader(sim::BoxConfig& c) {
    c.startInBootloader = true;
}
void oldProgrammer(sim::BoxConfig& c) {
    c.oldProgrammer = true;
}
void silent(sim::BoxConfig& c) {
    c.faults = {{sim::FaultKind::Silent, 0}};
}
// The first two answers are lost.
void firstTwoAnswersLost(sim::BoxConfig& c) {
    c.faults = {{sim::FaultKind::DropReply, 1}, {sim::FaultKind::DropReply, 2}};
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, Identify,
    ::testing::Values(
        IdentifyCase{"Firmware", defaultBox, true, Identity{164, 30, 12, 38, 16},
                     cat({attempt(), {194}}), Bytes{164, 30, 12, 38, 16}},
        IdentifyCase{"FourSlotsEightMbyte", fourSlotsEightMbyte, true, Identity{164, 27, 9, 40, 4},
                     cat({attempt(), {194}}), Bytes{164, 27, 9, 40, 4}},
        IdentifyCase{"BoxInItsBootloader", inBootloader, true, Identity{165, 0, 0, 0, 16},
                     cat({attempts(4), {241}}), Bytes{10}},
        IdentifyCase{"OldProgrammer", oldProgrammer, false, Identity{162, 0, 0, 0, 16},
                     cat({attempts(4), {241}}), Bytes{162, 162, 162, 162}},
        IdentifyCase{"SilentBox", silent, false, Identity{-1, 0, 0, 0, 16},
                     cat({attempts(4), {241}}), Bytes{}},
        // The third attempt gets through; 194 is sent once.
        IdentifyCase{"AnswersTheThirdAttempt", firstTwoAnswersLost, true,
                     Identity{164, 30, 12, 38, 16}, cat({attempts(3), {194}}),
                     Bytes{164, 30, 12, 38, 16}}),
    [](const auto& test) { return test.param.name; });

// The attempts' sleeps and 30 ms waits and the probe: a silent line is
// given up in about a quarter of a second.
TEST(IdentifyTime, SilentBoxIsGivenUpAfterFourAttemptsAndTheProbe) {
    sim::BoxConfig config;
    silent(config);
    Session s(config);
    EXPECT_FALSE(s.proto.TESTPROGRAMMERREADY(s.identity));
    EXPECT_EQ(s.now(), sim::millis(4 * (10 + 10 + 30) + 30));
}

// An earlier session left a block command waiting for most of its 32 data
// bytes. The attempts' bytes complete it, its answer is discarded with the
// input, and the third attempt is answered.
TEST(IdentifyAfterCutOff, AttemptsFlushAnUnfinishedCommand) {
    Session s;
    s.link.send(231);
    s.link.send(1);
    s.link.send(2);
    s.link.send(3);
    s.clearWire();
    ASSERT_TRUE(s.proto.TESTPROGRAMMERREADY(s.identity));
    EXPECT_EQ(s.identity.firmwareVersion, 30);
    EXPECT_EQ(s.sent(), cat({attempts(3), {194}}));
    EXPECT_EQ(s.received(), (Bytes{164, 30, 12, 38, 16}));
}

// ---- programming mode ----

struct ProgModeCase {
    std::string name;
    std::function<void(sim::BoxConfig&)> shape;
    bool result;
    int32_t firmwareType;
    bool boxInProgrammingMode;
    Bytes received;
};

void PrintTo(const ProgModeCase& c, std::ostream* os) {
    *os << c.name;
}

class ProgMode : public ::testing::TestWithParam<ProgModeCase> {};

TEST_P(ProgMode, EnteredOnlyWithATargetThatAnswers) {
    const ProgModeCase& c = GetParam();
    sim::BoxConfig config;
    c.shape(config);
    Session s(config);
    EXPECT_EQ(s.proto.INITPROGMODE(s.identity), c.result);
    EXPECT_EQ(s.identity.firmwareType, c.firmwareType);
    s.settle();
    EXPECT_EQ(s.box.model.targetInProgrammingMode(), c.boxInProgrammingMode);
    const Bytes sent = s.sent();
    ASSERT_GE(sent.size(), 4u);
    EXPECT_EQ(Bytes(sent.end() - 4, sent.end()), (Bytes{192, 192, 192, 208}));
    EXPECT_EQ(s.received(), c.received);
}

void noTarget(sim::BoxConfig& c) {
    c.targetPresent = false;
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, ProgMode,
    ::testing::Values(
        ProgModeCase{"WithTarget", defaultBox, true, 164, true, Bytes{164, 30, 12, 38, 16, 83}},
        // Nobody drives the target's data line: the echo reads 255.
        ProgModeCase{"WithoutTarget", noTarget, false, 164, false, Bytes{164, 30, 12, 38, 16, 255}},
        // The bootloader knows no 208; the identification alone succeeds.
        ProgModeCase{"BoxInItsBootloader", inBootloader, false, 165, false, Bytes{10}}),
    [](const auto& test) { return test.param.name; });

TEST(ProgModeSilent, NoBoxSendsNoProgrammingEnable) {
    sim::BoxConfig config;
    silent(config);
    Session s(config);
    EXPECT_FALSE(s.proto.INITPROGMODE(s.identity));
    EXPECT_EQ(s.sent(), cat({attempts(4), {241}}));
}

// Reset release lets the target run: the box no longer reaches it, and a
// read gives the idle line's 255. STOPAVR takes it back into programming
// mode.
TEST(ProgModeReset, ReleaseAndStopSwitchTheTarget) {
    Session s;
    s.target().flash()[0x40] = 0x12;
    ASSERT_TRUE(s.proto.INITPROGMODE(s.identity));
    EXPECT_EQ(s.proto.READAVRBYTE(0x40), 0x12);
    s.proto.RELEASERESET();
    EXPECT_EQ(s.proto.currentAddress, -1);
    s.settle();
    EXPECT_FALSE(s.box.model.targetInProgrammingMode());
    EXPECT_EQ(s.proto.READAVRBYTE(0x40), 0xFF);
    s.proto.STOPAVR();
    EXPECT_EQ(s.proto.currentAddress, -1);
    EXPECT_TRUE(s.box.model.targetInProgrammingMode());
    EXPECT_EQ(s.proto.READAVRBYTE(0x40), 0x12);
    s.expectAddressMirrorAgrees("after STOPAVR and a read");
}

// ---- slot count ----

struct SlotCountCase {
    int32_t sent;
    int32_t reported;
};

class SlotCount : public ::testing::TestWithParam<SlotCountCase> {};

TEST_P(SlotCount, NextIdentificationReportsWhatWasSent) {
    const auto c = GetParam();
    Session s;
    ASSERT_TRUE(s.proto.TESTPROGRAMMERREADY(s.identity));
    s.proto.SENDPRFILEANZ(c.sent);
    ASSERT_TRUE(s.proto.TESTPROGRAMMERREADY(s.identity));
    EXPECT_EQ(s.identity.slotCount, c.reported);
    EXPECT_EQ(s.box.model.slotCount(), c.sent);
}

// A count other than 4 is taken as 16 by the program, whatever the box says.
INSTANTIATE_TEST_SUITE_P(Counts, SlotCount,
                         ::testing::Values(SlotCountCase{4, 4}, SlotCountCase{16, 16},
                                           SlotCountCase{8, 16}));

// ---- the box's bootloader ----

// The box's firmware update: restart into the bootloader, its handshake,
// erase, pages of data words, start of the new firmware, which then reports
// the version found behind its marker.
TEST(BoxBootloader, RestartUpdateAndNewVersion) {
    Session s;
    ASSERT_TRUE(s.proto.TESTPROGRAMMERREADY(s.identity));
    ASSERT_EQ(s.identity.firmwareVersion, 30);

    s.proto.BOOTLOADERSTARTEN(s.settings.port, s.settings.baud);
    EXPECT_EQ(s.proto.currentAddress, -1);
    s.settle();
    EXPECT_TRUE(s.box.model.inBootloader());
    EXPECT_TRUE(s.link.isOpen()) << "the restart reopens the link";

    Link& link = s.link;
    link.clearInput();
    link.send(241);
    ASSERT_EQ(link.receive(), 10);
    link.send(242);
    const int32_t n = link.receive();
    ASSERT_EQ(n, 8) << "256-byte pages: 16 * 8 words";
    const int32_t pageBytes = 16 * n;

    Bytes image = makeImage(700, 5);
    image[0] = 0x0C;
    image[1] = 0x94;
    const Bytes marker{0xA5, 0xAA, 0x55, 31};
    std::copy(marker.begin(), marker.end(), image.begin() + 0x120);

    // Erase: pointer reset, 247, the erase's time, the acknowledge.
    link.clearInput();
    link.send(245);
    link.delayMs(50);
    link.send(247);
    link.delayMs(3000);
    ASSERT_EQ(link.receive(), 6);
    link.clearInput();
    link.send(245);
    link.delayMs(50);

    int32_t currentAddress = 0;
    const auto endAddress = static_cast<int32_t>(image.size()) - 1;
    int pages = 0;
    while (currentAddress <= endAddress) {
        for (int w = 0; w < pageBytes; ++w) {
            auto at = [&](int32_t a) -> uint8_t {
                return a <= endAddress ? image[static_cast<std::size_t>(a)] : 0xFF;
            };
            const Bytes word =
                cat({encodeDataByte(at(currentAddress)), encodeDataByte(at(currentAddress + 1))});
            link.send4(word[0], word[1], word[2], word[3]);
            currentAddress += 2;
        }
        link.delayMs(50);
        link.send(248);
        ASSERT_EQ(link.receive(), 6) << "page " << pages;
        link.delayMs(50);
        ++pages;
    }
    EXPECT_EQ(pages, 3);
    const Bytes& flash = s.box.model.boxFlash();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
    EXPECT_EQ(flash[image.size()], 0xFF) << "the fill bytes of the last page are erased";

    // Start the new firmware.
    link.close();
    link.delayMs(200);
    link.open(s.settings.port, s.settings.baud);
    link.clearInput();
    link.delayMs(200);
    link.send(246);
    EXPECT_NE(link.receive(), 21);
    link.delayMs(5000);
    link.send(192);

    ASSERT_TRUE(s.proto.TESTPROGRAMMERREADY(s.identity));
    EXPECT_EQ(s.identity.firmwareType, 164);
    EXPECT_EQ(s.identity.firmwareVersion, 31);
}

// The bootloader refuses to start an erased application.
TEST(BoxBootloader, ErasedApplicationDoesNotStart) {
    Session s;
    s.proto.BOOTLOADERSTARTEN(s.settings.port, s.settings.baud);
    s.link.clearInput();
    s.link.send(247);
    s.link.delayMs(3000);
    ASSERT_EQ(s.link.receive(), 6);
    s.link.send(246);
    EXPECT_EQ(s.link.receive(), 21);
    ASSERT_TRUE(s.proto.TESTPROGRAMMERREADY(s.identity));
    EXPECT_EQ(s.identity.firmwareType, 165);
}

}  // namespace
}  // namespace zembo::e2e
