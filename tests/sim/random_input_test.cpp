// Whatever arrives on the line, the box neither crashes nor stops listening:
// after a pause it answers an identification (or, in its bootloader, the
// probe) again.

#include <gtest/gtest.h>

#include <ostream>

#include <random>

#include "core/processors.h"
#include "wire_support.h"

namespace zembo::sim::test {
namespace {

struct RandomCase {
    const char* name;
    BoxConfig config;
    // Keeps the box in its firmware: once a random 202 and 247 have come,
    // it would otherwise stay in its bootloader with the rest of the stream.
    bool firmwareOnly = false;
};

// Test listings show the case's name, not its bytes.
void PrintTo(const RandomCase& c, std::ostream* os) {
    *os << c.name;
}

BoxConfig make(void (*f)(BoxConfig&)) {
    BoxConfig c;
    f(c);
    return c;
}

class RandomInput : public ::testing::TestWithParam<RandomCase> {};

TEST_P(RandomInput, NeverCrashesAndStillAnswers) {
    Wire wire(GetParam().config);
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> command(192, 255);
    std::uniform_int_distribution<int> percent(0, 99);
    for (int i = 0; i < 40000; ++i) {
        // Mostly command bytes, so that commands and their arguments meet.
        uint8_t b = static_cast<uint8_t>(percent(rng) < 60 ? command(rng) : byte(rng));
        if (GetParam().firmwareOnly && b == 202) {
            b = 192;
        }
        const int p = percent(rng);
        const Micros gap = p < 90 ? 0 : p < 99 ? millis(1) : millis(150);
        wire.send({b}, gap);
    }
    wire.pass(millis(20000));
    const Bytes answer = wire.send(cat({identifyAttempt(), identifyAttempt()}), millis(100));
    if (GetParam().firmwareOnly) {
        EXPECT_FALSE(wire.box.inBootloader());
    }
    if (wire.box.inBootloader()) {
        EXPECT_EQ(answer, Bytes{});
        EXPECT_EQ(wire.send({241}, millis(100)), Bytes{10});
    } else {
        ASSERT_FALSE(answer.empty());
        EXPECT_EQ(answer.back(), 164);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, RandomInput,
    ::testing::Values(RandomCase{"Default", BoxConfig{}},
                      RandomCase{"FirmwareOnly", BoxConfig{}, true},
                      RandomCase{"FirmwareOnlyRealisticFixtures", make([](BoxConfig& c) {
                                     c.realistic = true;
                                     c.fixtures = 2;
                                     c.slots = 4;
                                 }),
                                 true},
                      RandomCase{"InBootloader",
                                 make([](BoxConfig& c) { c.startInBootloader = true; })},
                      RandomCase{"ClassicTargetFourSlots", make([](BoxConfig& c) {
                                     c.processor = kAT90S8515;
                                     c.slots = 4;
                                     c.flashMbyte = 8;
                                 })},
                      RandomCase{"NoTargetPaced", make([](BoxConfig& c) {
                                     c.targetPresent = false;
                                     c.baud = 9600;
                                 })},
                      RandomCase{"FixturesRealistic", make([](BoxConfig& c) {
                                     c.fixtures = 3;
                                     c.fixtureType = 0;
                                     c.realistic = true;
                                     c.targetLocked = true;
                                 })},
                      RandomCase{"WithFaults", make([](BoxConfig& c) {
                                     c.faults = {{FaultKind::DropReply, 5},
                                                 {FaultKind::BadChecksum, 2},
                                                 {FaultKind::GarbleTunnel, 1}};
                                 })}),
    [](const auto& test) { return std::string(test.param.name); });

// Bytes straight into the fixtures' bootloader, past any checks of the box.
TEST(RandomInput, FixtureBootloaderTakesAnyTunnelBytes) {
    Fixture fixture(1, kATmega16);
    DmxFrame start{};
    const auto& g = shared::kBootloaderGuard;
    std::copy(g.begin(), g.end(), start.begin());
    start[4] = 5;
    start[5] = 10;
    start[6] = 1;
    fixture.receiveFrame(start);
    ASSERT_TRUE(fixture.inBootloader());
    for (uint8_t b : Bytes{240, 0x54, 0x4E, 0x4C, 0x21}) {
        fixture.receiveTunnelByte(b, 0, false);
    }
    ASSERT_TRUE(fixture.tunnelOpen());
    std::mt19937 rng(7);
    for (int i = 0; i < 100000 && fixture.inBootloader(); ++i) {
        fixture.receiveTunnelByte(static_cast<uint8_t>(rng()), i, true);
    }
    SUCCEED();
}

}  // namespace
}  // namespace zembo::sim::test
