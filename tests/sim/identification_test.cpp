// The box's answers to identification, resynchronisation, the bootloader
// probe, programming mode and the address register, byte for byte.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "wire_support.h"

namespace zembo::sim::test {
namespace {

struct ExchangeCase {
    std::string name;
    std::function<void(BoxConfig&)> configure;
    // Steps of (bytes sent, bytes expected back before the next step).
    std::vector<std::pair<Bytes, Bytes>> steps;
};

// Test listings show the case's name, not its bytes.
void PrintTo(const ExchangeCase& c, std::ostream* os) {
    *os << c.name;
}

class IdentificationTest : public ::testing::TestWithParam<ExchangeCase> {};

TEST_P(IdentificationTest, AnswersByteForByte) {
    const auto& c = GetParam();
    BoxConfig config;
    if (c.configure) {
        c.configure(config);
    }
    Wire wire(config);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        EXPECT_EQ(wire.send(c.steps[i].first), c.steps[i].second) << "step " << i;
    }
}

const Bytes kUnknownBytes = {0,   1,   5,   6,   10,  21,  64,  127, 128, 160, 162, 164,
                             165, 191, 198, 200, 201, 203, 204, 207, 212, 219, 222, 223,
                             226, 230, 233, 234, 247, 248, 250, 251, 252, 253, 254, 255};

INSTANTIATE_TEST_SUITE_P(
    Wire, IdentificationTest,
    ::testing::Values(
        ExchangeCase{
            "FirstAttempt", nullptr, {{identifyAttempt(), {164}}, {{194}, {30, 12, 38, 16}}}},
        ExchangeCase{"ParametersOfAnotherBox",
                     [](BoxConfig& c) {
                         c.firmwareVersion = 27;
                         c.bootloaderVersion = 9;
                         c.flashMbyte = 8;
                         c.slots = 4;
                     },
                     {{{193}, {164}}, {{194}, {27, 9, 40, 4}}}},
        ExchangeCase{"FillersAndResyncAloneAnswerNothing",
                     nullptr,
                     {{cat({repeat(192, 4), {0x5A, 0x3C, 0x96, 0x69}, repeat(192, 5)}), {}},
                      {{193}, {164}}}},
        ExchangeCase{"OlderProgrammerAnswers162AndNotTheProbe",
                     [](BoxConfig& c) { c.oldProgrammer = true; },
                     // 241 is a firmware command with an argument: no answer.
                     {{identifyAttempt(), {162}}, {{241}, {}}}},
        ExchangeCase{"BootloaderIgnoresIdentifyButAnswersTheProbe",
                     [](BoxConfig& c) { c.startInBootloader = true; },
                     {{identifyAttempt(), {}}, {{194}, {}}, {{241}, {10}}}},
        ExchangeCase{"ProgrammingModeWithTarget", nullptr, {{repeat(192, 3), {}}, {{208}, {83}}}},
        ExchangeCase{"ProgrammingModeWithoutTarget",
                     [](BoxConfig& c) { c.targetPresent = false; },
                     {{{193}, {164}}, {{208}, {255}}}},
        ExchangeCase{"ReleaseResetAnswersNothing", nullptr, {{{208}, {83}}, {{209}, {}}}},
        ExchangeCase{"UnknownBytesAreIgnored", nullptr, {{kUnknownBytes, {}}, {{193}, {164}}}},
        ExchangeCase{
            "SlotCountSetIsReportedNext",
            nullptr,
            {{{229, 4}, {}}, {{194}, {30, 12, 38, 4}}, {{229, 16}, {}}, {{194}, {30, 12, 38, 16}}}},
        ExchangeCase{"SevenBitCommandCutShortByACommand",
                     nullptr,
                     // 224 waits for an argument below 128; 193 is a command.
                     {{{224, 193}, {164}}}},
        ExchangeCase{"StartBootloaderThenProbe",
                     nullptr,
                     {{{192, 192, 202}, {}}, {{193}, {}}, {{241}, {10}}, {{242}, {8}}}}),
    [](const auto& test) { return test.param.name; });

// A block command that lost bytes on the way swallows the start of the next
// identification; its checksum reply comes out, and the fillers still leave
// the parser ready for 193 in the same attempt.
TEST(Resync, TruncatedBlockIsCompletedByTheNextIdentification) {
    Wire wire;
    const Bytes partial = cat({{231}, repeat(7, 20)});
    const Bytes attempt = identifyAttempt();
    const Bytes swallowed(attempt.begin(), attempt.begin() + 12);
    const uint8_t checksum = sum8(cat({repeat(7, 20), swallowed}));
    EXPECT_EQ(wire.send(partial), Bytes{});
    EXPECT_EQ(wire.send(attempt), (Bytes{checksum, 164}));
}

// After a pause longer than the box's inter-byte time-out a waiting command
// is dropped: nothing of the next identification is swallowed.
TEST(Resync, StalledCommandIsDroppedAfterAPause) {
    Wire wire;
    EXPECT_EQ(wire.send(cat({{245}, repeat(1, 3)}), millis(150)), Bytes{});
    EXPECT_EQ(wire.send({193}), Bytes{164});
}

TEST(Resync, ShortPauseKeepsTheCommandWaiting) {
    Wire wire;
    EXPECT_EQ(wire.send(cat({{245}, repeat(1, 3)}), millis(50)), Bytes{});
    EXPECT_EQ(wire.send(repeat(1, 5)), Bytes{8});
}

// The address register: 240/241/249 set it, 211 and 242 advance it by one,
// 245 by eight; the raw instruction bytes 2 and 3 follow 241 and 240.
TEST(AddressRegister, AdvancesAsTheProgramMirrorsIt) {
    Wire wire;
    wire.box.target().flash()[256] = 0x11;
    wire.box.target().flash()[257] = 0x22;
    wire.box.target().flash()[5] = 0x55;
    wire.box.target().flash()[6] = 0x66;
    ASSERT_EQ(wire.send({208}), Bytes{83});
    EXPECT_EQ(wire.send(cat({setAddress(256), {211}})), Bytes{0x11});
    EXPECT_EQ(wire.box.targetAddress(), 257u);
    EXPECT_EQ(wire.send({211}), Bytes{0x22});
    EXPECT_EQ(wire.send(cat({setAddress(5), {211, 211}})), (Bytes{0x55, 0x66}));
    EXPECT_EQ(wire.send(cat({setAddress(512), {245}, repeat(255, 8)})), Bytes{248});
    EXPECT_EQ(wire.box.targetAddress(), 520u);
    EXPECT_EQ(wire.send({242, 0xFF}), Bytes{0xFF});
    EXPECT_EQ(wire.box.targetAddress(), 521u);
    EXPECT_EQ(wire.send(setAddress(0xABCDEF)), Bytes{});
    EXPECT_EQ(wire.box.targetAddress(), 0xABCDEFu);
}

TEST(AddressRegister, ReadsWrapAtTheEndOfTheTargetsFlash) {
    Wire wire;  // ATmega328: 32 KiB
    wire.box.target().flash()[3] = 0x33;
    ASSERT_EQ(wire.send({208}), Bytes{83});
    EXPECT_EQ(wire.send(cat({setAddress(0x8003), {211}})), Bytes{0x33});
}

}  // namespace
}  // namespace zembo::sim::test
