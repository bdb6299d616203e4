// DMX through the box: levels and the channel mirror, output on and off,
// the frames that send fixtures into their bootloader and out again, the
// tunnel, its buffer level, and a whole remote programming of fixtures as
// the program paces it.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <utility>

#include "sim/dmx.h"
#include "tests/e2e/session.h"

namespace zembo::e2e {
namespace {

Bytes channel(int c) {
    return {224, static_cast<uint8_t>(c & 127), 235, static_cast<uint8_t>((c >> 7) & 127)};
}
Bytes level(int v) {
    return {static_cast<uint8_t>(v & 0x80 ? 237 : 236), static_cast<uint8_t>(v & 127)};
}
Bytes tunnel(int v) {
    return {static_cast<uint8_t>(v & 0x80 ? 239 : 238), static_cast<uint8_t>(v & 127)};
}

// ---- levels ----

struct LevelCase {
    std::string name;
    std::vector<std::pair<int32_t, int32_t>> levels;  // (level, channel) in call order
    Bytes sent;
};

void PrintTo(const LevelCase& c, std::ostream* os) {
    *os << c.name;
}

class DmxLevels : public ::testing::TestWithParam<LevelCase> {};

// Each level lands in its channel of the box's frame, and the box's channel
// pointer is where the program's mirror says.
TEST_P(DmxLevels, LandInTheFrameWithTheChannelSentOnlyWhenNeeded) {
    const LevelCase& c = GetParam();
    Session s;
    ASSERT_TRUE(s.proto.TESTPROGRAMMERREADY(s.identity));
    s.clearWire();
    sim::DmxFrame expected{};
    for (const auto& [value, ch] : c.levels) {
        s.proto.SETDMXDATABYTE(value, ch);
        expected[static_cast<std::size_t>(ch)] = static_cast<uint8_t>(value);
        s.expectDmxMirrorAgrees("after channel " + std::to_string(ch));
    }
    EXPECT_EQ(s.sent(), c.sent);
    EXPECT_EQ(s.box.model.dmx().frame(), expected);
}

LevelCase wholeFrame() {
    LevelCase c{"WholeFrameInRisingOrder", {}, channel(0)};
    for (int ch = 0; ch < 512; ++ch) {
        const int v = (ch * 37) & 255;
        c.levels.emplace_back(v, ch);
        c.sent = cat({c.sent, level(v)});
    }
    return c;
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, DmxLevels,
    ::testing::Values(
        LevelCase{"ChannelZeroIsAlwaysSent",
                  {{255, 0}, {255, 0}},
                  cat({channel(0), level(255), channel(0), level(255)})},
        LevelCase{
            "NeighboursFollowOn", {{10, 5}, {20, 6}}, cat({channel(5), level(10), level(20)})},
        LevelCase{"HighChannelAfterIdentification", {{1, 300}}, {224, 44, 235, 2, 236, 1}},
        LevelCase{"GoingBackSendsTheChannel",
                  {{7, 511}, {8, 100}, {9, 101}},
                  cat({channel(511), level(7), channel(100), level(8), level(9)})},
        wholeFrame()),
    [](const auto& test) { return test.param.name; });

TEST(DmxOutput, OnAndOff) {
    Session s;
    s.proto.DMXONOFF(true);
    s.settle();
    EXPECT_TRUE(s.box.model.dmx().outputOn());
    s.proto.DMXONOFF(false);
    s.settle();
    EXPECT_FALSE(s.box.model.dmx().outputOn());
    // Switching on leaves the tunnel first.
    s.proto.OPENDMXTUNNEL();
    s.settle();
    EXPECT_TRUE(s.box.model.dmx().tunnelMode());
    s.clearWire();
    s.proto.DMXONOFF(true);
    EXPECT_EQ(s.sent(), (Bytes{205, 197}));
    s.settle();
    EXPECT_FALSE(s.box.model.dmx().tunnelMode());
    EXPECT_TRUE(s.box.model.dmx().outputOn());
}

// ---- bootloader frames ----

sim::BoxConfig withFixtures(int count, int type) {
    sim::BoxConfig config;
    config.fixtures = count;
    config.fixtureType = type;
    config.fixtureProcessor = kATmega8;
    return config;
}

// A fixture that runs an application: its reset vector is not erased.
void giveApplication(sim::Fixture& f, const Bytes& app) {
    std::copy(app.begin(), app.end(), f.flash().begin());
}

Bytes frameBytes(const Bytes& first7) {
    Bytes out = channel(0);
    for (uint8_t v : first7) {
        out = cat({out, level(v)});
    }
    return out;
}

Bytes clearFrame() {
    Bytes out = channel(0);
    for (int ch = 0; ch < 512; ++ch) {
        out = cat({out, level(0)});
    }
    return out;
}

TEST(BootloaderFrames, StartFrameWireAndWaits) {
    Session s(withFixtures(1, 7));
    s.job.image.deviceType = 7;
    const auto& g = shared::kBootloaderGuard;
    const sim::Micros before = s.now();
    s.proto.STARTBLOVERDMX(s.job.image.deviceType);
    EXPECT_EQ(s.sent(), cat({{205},
                             clearFrame(),
                             frameBytes({g[0], g[1], g[2], g[3], 5, 10, 7}),
                             {197, 196},
                             clearFrame(),
                             {197, 196}}));
    EXPECT_EQ(s.now() - before, sim::millis(5000 + 250 + 300 + 100));
    s.settle();
    EXPECT_FALSE(s.box.model.dmx().outputOn());
    EXPECT_EQ(s.box.model.dmx().frame(), sim::DmxFrame{}) << "the frame is left cleared";
}

struct FrameCase {
    std::string name;
    int32_t deviceType;
    bool application;  // the fixtures carry one
    bool inBootloaderAfterStart;
    bool inBootloaderAfterStop;
};

void PrintTo(const FrameCase& c, std::ostream* os) {
    *os << c.name;
}

class BootloaderFrames : public ::testing::TestWithParam<FrameCase> {};

TEST_P(BootloaderFrames, FixturesOfTheImagesTypeFollowThem) {
    const FrameCase& c = GetParam();
    for (bool realistic : {false, true}) {
        SCOPED_TRACE(realistic ? "real frame rate" : "frames at once");
        sim::BoxConfig config = withFixtures(2, 7);
        config.realistic = realistic;
        Session s(config);
        if (c.application) {
            for (auto& f : s.box.model.fixtures()) {
                giveApplication(f, {0x0C, 0x94, 0x34, 0x00});
            }
        }
        s.job.image.deviceType = c.deviceType;
        s.proto.STARTBLOVERDMX(s.job.image.deviceType);
        s.settle();
        for (const auto& f : s.box.model.fixtures()) {
            EXPECT_EQ(f.inBootloader(), c.inBootloaderAfterStart);
        }
        s.proto.STOPBLOVERDMX(s.job.image.deviceType);
        s.link.delayMs(100);
        s.settle();
        for (const auto& f : s.box.model.fixtures()) {
            EXPECT_EQ(f.inBootloader(), c.inBootloaderAfterStop);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, BootloaderFrames,
                         ::testing::Values(FrameCase{"SameType", 7, true, true, false},
                                           FrameCase{"OtherType", 8, true, false, false},
                                           // Nothing to run: the bootloader stays.
                                           FrameCase{"ErasedApplication", 7, false, true, true}),
                         [](const auto& test) { return test.param.name; });

// ---- the tunnel ----

TEST(Tunnel, OpenedWithItsGuardAndPassedOnByteForByte) {
    Session s(withFixtures(1, 7));
    giveApplication(s.box.model.fixtures()[0], {0x0C, 0x94});
    s.job.image.deviceType = 7;
    s.proto.STARTBLOVERDMX(s.job.image.deviceType);
    s.clearWire();
    s.proto.OPENDMXTUNNEL();
    const auto& g = shared::kTunnelGuard;
    EXPECT_EQ(s.sent(), cat({{206},
                             tunnel(240),
                             tunnel(240),
                             tunnel(g[0]),
                             tunnel(g[1]),
                             tunnel(g[2]),
                             tunnel(g[3]),
                             tunnel(240),
                             tunnel(240),
                             tunnel(240),
                             tunnel(240)}));
    const Bytes sent = s.sent();
    EXPECT_EQ(Bytes(sent.begin() + 1, sent.begin() + 3), (Bytes{239, 112})) << "240 as a pair";
    s.link.delayMs(1);
    s.settle();
    EXPECT_TRUE(s.box.model.dmx().tunnelMode());
    EXPECT_TRUE(s.box.model.fixtures()[0].tunnelOpen());

    s.clearWire();
    s.proto.SENDBYTEOVERTUNNEL(256);
    s.proto.SENDBYTEOVERTUNNEL(-1);
    EXPECT_EQ(s.sent(), Bytes{}) << "values beyond a byte send nothing";
    s.proto.SENDBYTEOVERTUNNEL(241);  // a bootloader command passes as one byte
    s.proto.SEND4BYTEOVERTUNNEL(254, 0x15, 255 + 256, 0x7F);
    EXPECT_EQ(s.sent(), cat({tunnel(241), tunnel(254), tunnel(0x15), tunnel(255), tunnel(0x7F)}));
    s.settle();
    const auto& buffer = s.box.model.dmx().tunnelBuffer();
    EXPECT_EQ(Bytes(buffer.begin(), buffer.end()), (Bytes{241, 254, 0x15, 255, 0x7F}));
}

struct LevelQueryCase {
    int bytes;  // tunnel bytes sent at once
    int32_t percent;
};

class TunnelBufferLevel : public ::testing::TestWithParam<LevelQueryCase> {};

TEST_P(TunnelBufferLevel, PercentOfTheBoxsBuffer) {
    const auto c = GetParam();
    Session s;
    s.proto.OPENDMXTUNNEL();
    s.link.delayMs(5);  // the guard has left
    for (int i = 0; i < c.bytes; ++i) {
        s.proto.SENDBYTEOVERTUNNEL(0x11);
    }
    EXPECT_EQ(s.proto.GETPGDMXBUFFERLEVEL(), c.percent);
    s.link.delayMs(10);
    EXPECT_EQ(s.proto.GETPGDMXBUFFERLEVEL(), 0) << "drained at the DMX rate";
}

INSTANTIATE_TEST_SUITE_P(Fills, TunnelBufferLevel,
                         ::testing::Values(LevelQueryCase{0, 0}, LevelQueryCase{1, 0},
                                           LevelQueryCase{64, 50}, LevelQueryCase{127, 100},
                                           LevelQueryCase{200, 100}));

TEST(TunnelBufferLevelSilent, NoAnswerIsMinusOne) {
    sim::BoxConfig config;
    config.faults = {{sim::FaultKind::Silent, 0}};
    Session s(config);
    EXPECT_EQ(s.proto.GETPGDMXBUFFERLEVEL(), -1);
}

// ---- remote programming of fixtures ----

// The program's side of a remote programming run, paced by the buffer
// level as the program paces it.
class RemoteRun {
  public:
    RemoteRun(Session& s, const Bytes& image) : s_(s), image_(image) {}

    void sendWord(uint8_t x1, uint8_t x2) {
        const Bytes w = cat({encodeDataByte(x1), encodeDataByte(x2)});
        s_.proto.SEND4BYTEOVERTUNNEL(w[0], w[1], w[2], w[3]);
    }

    void clearPointer() {
        s_.proto.SENDBYTEOVERTUNNEL(245);
        AKTADR_ = 0;
    }

    void sendPageData(int32_t pageBytes) {
        for (int32_t I = 1; I <= pageBytes / 2; ++I) {
            sendWord(byteAt(AKTADR_), byteAt(AKTADR_ + 1));
            AKTADR_ += 2;
            if (I % 8 == 0) {
                int32_t L = s_.proto.GETPGDMXBUFFERLEVEL();
                for (int polls = 0; L > 30 && polls < 30; ++polls) {
                    L = s_.proto.GETPGDMXBUFFERLEVEL();
                    s_.link.delayMs(5);
                }
            }
        }
    }

    // Waits for the buffer to drain, then programs the page.
    bool progApplikation() {
        int32_t L = 0;
        int polls = 0;
        do {
            L = s_.proto.GETPGDMXBUFFERLEVEL();
            if (++polls > 100000) {
                return false;  // the box never drains: fail instead of hanging
            }
        } while (L >= 3);
        s_.link.delayMs(50);
        s_.proto.SENDBYTEOVERTUNNEL(248);
        s_.link.delayMs(50);
        return true;
    }

    // The whole run: bootloader start, tunnel, version, erase, pages, start
    // of the application, resynchronisation and the stop frames. A cancel
    // after `cancelAfterPages` pages (0: none) sends no start command.
    void run(int32_t version, bool sameVersionToo, int32_t pageBytes, int cancelAfterPages) {
        ASSERT_TRUE(s_.proto.TESTPROGRAMMERREADY(s_.identity));
        s_.proto.STARTBLOVERDMX(s_.job.image.deviceType);
        s_.proto.OPENDMXTUNNEL();
        clearPointer();
        if (sameVersionToo) {
            sendWord(255, 255);
        } else {
            sendWord(static_cast<uint8_t>(version & 255),
                     static_cast<uint8_t>((version / 256) & 255));
        }
        sendWord(0, 0);
        s_.proto.SENDBYTEOVERTUNNEL(249);
        s_.proto.SENDBYTEOVERTUNNEL(247);
        for (int i = 0; i < 50; ++i) {
            s_.link.delayMs(100);
        }
        clearPointer();
        const auto endAddress = static_cast<int32_t>(image_.size()) - 1;
        int pages = 0;
        bool cancelled = false;
        while (AKTADR_ <= endAddress && !cancelled) {
            sendPageData(pageBytes);
            ASSERT_TRUE(progApplikation());
            cancelled = ++pages == cancelAfterPages;
        }
        if (!cancelled) {
            s_.link.delayMs(2000);
            // INITPROGRAMMER's purge comes right behind the start command;
            // it must still reach the fixtures.
            s_.proto.SENDBYTEOVERTUNNEL(246);
        }
        s_.proto.INITPROGRAMMER(s_.identity);
        s_.proto.STOPBLOVERDMX(s_.job.image.deviceType);
        s_.settle();
    }

  private:
    uint8_t byteAt(int32_t a) const {
        return a < static_cast<int32_t>(image_.size()) ? image_[static_cast<std::size_t>(a)] : 0xFF;
    }

    Session& s_;
    const Bytes& image_;
    int32_t AKTADR_ = 0;
};

struct RemoteCase {
    std::string name;
    int fixtureVersion;    // before the run
    int32_t imageVersion;  // mainVersion
    bool sameVersionToo;   // the check box "program the same version too"
    bool realistic;        // real programming times in the fixtures
    std::vector<sim::Fault> faults;
    int cancelAfterPages;  // 0: the run goes to the end
    // What the fixtures hold afterwards: this many bytes of the new image
    // (0: the old application), then erased bytes.
    std::size_t programmedBytes;
    int versionAfter;
    int32_t garbledAddress;  // -1: none
};

void PrintTo(const RemoteCase& c, std::ostream* os) {
    *os << c.name;
}

class RemoteProgramming : public ::testing::TestWithParam<RemoteCase> {};

constexpr std::size_t kRemoteImageBytes = 700;

TEST_P(RemoteProgramming, FixturesTakeTheImage) {
    const RemoteCase& c = GetParam();
    sim::BoxConfig config = withFixtures(2, 7);
    config.baud = 115200;
    config.realistic = c.realistic;
    config.faults = c.faults;
    Session s(config);
    s.job.processor = kATmega8;
    s.job.image.deviceType = 7;
    const Bytes old = cat({{0x0C, 0x94}, makeImage(300, 77)});
    for (auto& f : s.box.model.fixtures()) {
        giveApplication(f, old);
        f.setVersion(c.fixtureVersion);
    }
    Bytes image = makeImage(kRemoteImageBytes, 78);
    image[0] = 0x0C;
    image[1] = 0x95;
    const Bytes block{0xA5, 0x55, 0x06, static_cast<uint8_t>(c.imageVersion)};
    std::copy(block.begin(), block.end(), image.begin() + 0x40);

    RemoteRun run(s, image);
    run.run(c.imageVersion, c.sameVersionToo, pageBytesOf(s.job.processor), c.cancelAfterPages);

    Bytes expected =
        c.programmedBytes > 0
            ? Bytes(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(c.programmedBytes))
            : old;
    if (c.garbledAddress >= 0) {
        expected[static_cast<std::size_t>(c.garbledAddress)] ^= 0x01;
    }
    if (c.programmedBytes > 0) {
        // The rest of the last page and the page after it: erased.
        const std::size_t end = (c.programmedBytes + 63) / 64 * 64 + 64;
        expected.resize(end, 0xFF);
    }
    EXPECT_EQ(s.box.model.dmx().tunnelOverruns(), 0u);
    for (const auto& f : s.box.model.fixtures()) {
        EXPECT_FALSE(f.inBootloader());
        EXPECT_EQ(f.overruns(), 0u) << "the program's pace suits the fixtures";
        EXPECT_EQ(Bytes(f.flash().begin(),
                        f.flash().begin() + static_cast<std::ptrdiff_t>(expected.size())),
                  expected);
        EXPECT_EQ(f.version(), c.versionAfter);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, RemoteProgramming,
    ::testing::Values(
        RemoteCase{"NewVersion", 1, 2, false, false, {}, 0, kRemoteImageBytes, 2, -1},
        RemoteCase{"NewVersionRealTimes", 1, 2, false, true, {}, 0, kRemoteImageBytes, 2, -1},
        RemoteCase{"SameVersionRefused", 2, 2, false, false, {}, 0, 0, 2, -1},
        RemoteCase{"SameVersionForced", 2, 2, true, false, {}, 0, kRemoteImageBytes, 2, -1},
        // Cancelled after the first page: no start command; the stop frames
        // release the fixtures, which run what they now hold.
        RemoteCase{"CancelledAfterOnePage", 1, 2, false, false, {}, 1, 64, 1, -1},
        // Word 1 is the version, word 2 the zero word: word 10 carries image
        // bytes 14 and 15, and its first byte arrives garbled.
        RemoteCase{"GarbledWord",
                   1,
                   3,
                   false,
                   false,
                   {{sim::FaultKind::GarbleTunnel, 10}},
                   0,
                   kRemoteImageBytes,
                   3,
                   14}),
    [](const auto& test) { return test.param.name; });

}  // namespace
}  // namespace zembo::e2e
