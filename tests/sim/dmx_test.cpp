// DMX: levels and the channel pointer, the tunnel and its buffer, and
// fixtures programmed through it the way remote programming does it.

#include <gtest/gtest.h>

#include "core/processors.h"
#include "core/shared_values.h"
#include "sim/dmx.h"
#include "wire_support.h"

namespace zembo::sim::test {
namespace {

// A channel goes out as its low seven bits after 224 and its high bits after 235, so channel 300
// is 44 + 2 * 128. The level bytes after 236 or 237 are stored at the pointer, and each one moves
// the pointer on by one.
TEST(DmxLevels, ChannelPointerAndSevenBitPairs) {
    Wire wire;
    // SETDMXDATABYTE(255, 0): 224 0 235 0 237 127.
    EXPECT_EQ(wire.send({224, 0, 235, 0, 237, 127}), Bytes{});
    EXPECT_EQ(wire.box.dmx().frame()[0], 255);
    // SETDMXDATABYTE(10, 5) then (20, 6): the second is 236 20 alone.
    EXPECT_EQ(wire.send({224, 5, 235, 0, 236, 10, 236, 20}), Bytes{});
    EXPECT_EQ(wire.box.dmx().frame()[5], 10);
    EXPECT_EQ(wire.box.dmx().frame()[6], 20);
    // SETDMXDATABYTE(1, 300): 224 44 235 2 236 1.
    EXPECT_EQ(wire.send({224, 44, 235, 2, 236, 1}), Bytes{});
    EXPECT_EQ(wire.box.dmx().frame()[300], 1);
    // The write to channel 300 leaves the pointer one past it.
    EXPECT_EQ(wire.box.dmxChannelPointer(), 301);
}

// 127 + 3 * 128 is 511, the last channel. The second 236 9 finds the pointer at 512 and is
// dropped. 127 + 127 * 128 is far past the frame, and the box still answers 193 normally
// afterwards.
TEST(DmxLevels, ChannelsPastTheFrameAreIgnored) {
    Wire wire;
    EXPECT_EQ(wire.send({224, 127, 235, 3, 236, 9, 236, 9}), Bytes{});  // 511, then 512
    EXPECT_EQ(wire.box.dmx().frame()[511], 9);
    EXPECT_EQ(wire.send({224, 127, 235, 127, 237, 127, 193}), Bytes{164});
}

TEST(DmxOutput, OnAndOff) {
    Wire wire;
    EXPECT_EQ(wire.send({205, 197}), Bytes{});
    EXPECT_TRUE(wire.box.dmx().outputOn());
    EXPECT_EQ(wire.send({196}), Bytes{});
    EXPECT_FALSE(wire.box.dmx().outputOn());
}

// 206 puts the box into tunnel mode. The 199 poll then answers with the number of tunnel bytes
// still waiting in the buffer.
TEST(Tunnel, BufferFillDrainsAtTheDmxRate) {
    Wire wire;
    EXPECT_EQ(wire.send({206}, 0), Bytes{});
    Bytes forty;
    for (int i = 0; i < 40; ++i) {
        forty = cat({forty, tunnel(0x30)});
    }
    // The 40 tunnel bytes and the 199 poll go to the box in one write at wire.t. pass(0) collects
    // the reply with no time elapsed, so all 40 bytes are still queued.
    wire.box.hostWrite(cat({forty, {199}}), wire.t);
    EXPECT_EQ(wire.pass(0), Bytes{40});
    // One byte leaves every 44 us.
    wire.pass(20 * kDmxSlot);
    EXPECT_EQ(wire.send({199}, 0), Bytes{20});
    // After another 20 slots less 1 us, only 19 more bytes have fully left, so one remains. The
    // extra microsecond at the next step drains it.
    wire.pass(20 * kDmxSlot - 1);
    EXPECT_EQ(wire.send({199}, 0), Bytes{1});
    wire.pass(1);
    EXPECT_EQ(wire.send({199}), Bytes{0});
}

// 200 tunnel bytes meet a buffer that holds 127. The remaining 200 - 127 = 73 are counted as
// overruns.
TEST(Tunnel, FullBufferLosesBytes) {
    Wire wire;
    Bytes many;
    for (int i = 0; i < 200; ++i) {
        many = cat({many, tunnel(1)});
    }
    wire.box.hostWrite(cat({{206}, many, {199}}), wire.t);
    EXPECT_EQ(wire.pass(0), Bytes{127});
    EXPECT_EQ(wire.box.dmx().tunnelOverruns(), 73u);
}

// A tunnel byte sent before 206 is not counted. After 206 both bytes are counted. 205 empties the
// count and leaves tunnel mode.
TEST(Tunnel, BytesCountOnlyInTunnelModeAndPrepareEndsIt) {
    Wire wire;
    EXPECT_EQ(wire.send(cat({tunnel(7), {199}}), 0), Bytes{0});
    EXPECT_EQ(wire.send(cat({{206}, tunnel(7), tunnel(8), {199}}), 0), Bytes{2});
    EXPECT_EQ(wire.send({205, 199}, 0), Bytes{0});
    EXPECT_FALSE(wire.box.dmx().tunnelMode());
}

// The program's side of remote programming, step by step as described.
class DmxHost {
  public:
    explicit DmxHost(Wire& wire) : wire_(wire) {}

    // The 224/235 address is sent only when the channel differs from the mirrored pointer, or for
    // channel 0. Because pointer_ starts at -1, the first call always sends it. clearFrame
    // therefore sends one address at channel 0 and then 511 bare levels.
    void setLevel(uint8_t level, int channel) {
        Bytes b;
        if (channel != pointer_ || channel == 0) {
            b = {224, static_cast<uint8_t>(channel & 127), 235,
                 static_cast<uint8_t>((channel >> 7) & 127)};
            pointer_ = channel;
        }
        b = cat({b, dmxLevel(level)});
        // Mirrors the box's advance after each level, so a following call for channel + 1 needs no
        // address.
        ++pointer_;
        wire_.send(b, 0);
    }
    void clearFrame() {
        for (int ch = 0; ch < 512; ++ch) {
            setLevel(0, ch);
        }
    }
    // A control frame is laid out as follows. Channels 0..3 carry the bootloader guard, channel 4
    // the value 5, channel 5 the code and channel 6 the device type. The frame is sent with output
    // on for firstWait and off for secondWait. A cleared frame is then sent on for thirdWait and
    // off for lastWait. The leading 205 also ends any tunnel mode.
    void controlFrame(int deviceType, uint8_t code, Micros firstWait, Micros secondWait,
                      Micros thirdWait, Micros lastWait) {
        wire_.send({205}, 0);
        clearFrame();
        const auto& g = shared::kBootloaderGuard;
        for (int i = 0; i < 4; ++i) {
            setLevel(g[static_cast<std::size_t>(i)], i);
        }
        setLevel(5, 4);
        setLevel(code, 5);
        setLevel(static_cast<uint8_t>(deviceType), 6);
        wire_.send({197}, firstWait);
        wire_.send({196}, secondWait);
        clearFrame();
        wire_.send({197}, thirdWait);
        wire_.send({196}, lastWait);
    }
    void startBootloader(int deviceType) {
        controlFrame(deviceType, 10, millis(5000), millis(250), millis(300), millis(100));
    }
    void stopBootloader(int deviceType) {
        controlFrame(deviceType, 11, millis(1000), 0, millis(500), 0);
    }
    // 206 enters tunnel mode, and the rest go out as tunnel bytes: two 240s, the tunnel guard,
    // then four 240s. TunnelOpensOnlyWithItsGuard shows that the guard bytes must be exact.
    void openTunnel() {
        Bytes b = {206};
        for (uint8_t t : Bytes{240, 240}) {
            b = cat({b, tunnel(t)});
        }
        for (uint8_t t : shared::kTunnelGuard) {
            b = cat({b, tunnel(t)});
        }
        for (int i = 0; i < 4; ++i) {
            b = cat({b, tunnel(240)});
        }
        wire_.send(b, 0);
    }
    void tunnelByte(uint8_t b) { wire_.send(tunnel(b), 0); }
    void sendWord(uint8_t x1, uint8_t x2) { wire_.send(throughTunnel(dataWord(x1, x2)), 0); }
    // Turns the 199 buffer count into a percentage of 127, for example 64 * 100 / 127 = 50. If no
    // reply comes, it gives -1. Each poll waits 200 us, which also lets the buffer drain.
    int level() {
        const Bytes r = wire_.send({199}, 200);  // a poll costs a round trip
        return r.empty() ? -1 : r[0] * 100 / 127;
    }
    // Sends pageBytes / 2 words, padding past the image's end with 0xFF. After every eighth word
    // it polls, and while the buffer is above 30 % it waits up to 30 polls of 5 ms each. It then
    // waits for the buffer to fall below 3 % before sending 248 between two 50 ms pauses.
    void programPage(const Bytes& image, uint32_t& address, uint32_t pageBytes) {
        for (uint32_t i = 1; i <= pageBytes / 2; ++i) {
            const uint8_t x1 = address < image.size() ? image[address] : 0xFF;
            const uint8_t x2 = address + 1 < image.size() ? image[address + 1] : 0xFF;
            address += 2;
            sendWord(x1, x2);
            if (i % 8 == 0) {
                int l = level();
                for (int polls = 0; l > 30 && polls < 30; ++polls) {
                    l = level();
                    wire_.pass(millis(5));
                }
                maxLevel = std::max(maxLevel, l);
            }
        }
        // This loop ends only through level(). Time moves on by each poll's 200 us wait, and a
        // missing reply yields -1, which also ends the loop.
        while (true) {
            const int l = level();
            if (l < 3) {
                break;
            }
        }
        wire_.pass(millis(50));
        tunnelByte(248);
        wire_.pass(millis(50));
    }
    // The whole run of remote programming for an image whose highest
    // address is image.size() - 1.
    void program(const Bytes& image, int version, bool sameVersionToo, int deviceType,
                 uint32_t pageBytes) {
        startBootloader(deviceType);
        openTunnel();
        tunnelByte(245);
        if (sameVersionToo) {
            sendWord(255, 255);
        } else {
            // The version word goes low byte first. When sameVersionToo is set, it is replaced by
            // 255 255.
            sendWord(static_cast<uint8_t>(version & 255),
                     static_cast<uint8_t>((version / 256) & 255));
        }
        sendWord(0, 0);
        tunnelByte(249);
        tunnelByte(247);
        wire_.pass(millis(5000));
        tunnelByte(245);
        uint32_t address = 0;
        // Pages run while the address is at or below the last image address. For 301 bytes on
        // 128-byte pages, the address reaches 128, 256 and then 384, so three pages are sent.
        while (address <= image.size() - 1) {
            programPage(image, address, pageBytes);
        }
        wire_.pass(millis(2000));
        tunnelByte(246);
        // Resynchronise and identify, then release the fixtures.
        wire_.send(identifyAttempt(), millis(30));
        wire_.send({194}, millis(30));
        stopBootloader(deviceType);
    }

    // The highest buffer percentage seen at the every-eighth-word checks, after their throttling.
    int maxLevel = 0;

  private:
    Wire& wire_;
    // -1 matches no channel, so the box's pointer counts as unknown until the first address is
    // sent.
    int pointer_ = -1;
};

// The first byte 0x0C is what StartAndStopFrames needs before a fixture leaves its bootloader.
// With signatureVersion set, the block at offset 100 lets the fixture take its version from the
// image, so size must exceed 104.
Bytes fixtureImage(std::size_t size, uint8_t seed, int signatureVersion = -1) {
    Bytes image(size);
    for (std::size_t i = 0; i < size; ++i) {
        image[i] = static_cast<uint8_t>(seed + i * 11);
    }
    image[0] = 0x0C;
    image[1] = 0x94;
    if (signatureVersion >= 0) {
        const Bytes block = {0xA5, 0x55, 0x07, static_cast<uint8_t>(signatureVersion), kATmega16};
        std::copy(block.begin(), block.end(), image.begin() + 100);
    }
    return image;
}

BoxConfig fixturesOnTheLine(int count, int type, bool realistic = false) {
    BoxConfig c;
    c.fixtures = count;
    c.fixtureType = type;
    c.fixtureProcessor = kATmega16;  // 16 KiB, 128-byte pages
    c.realistic = realistic;
    return c;
}

// Compares whole pages: the image, then 0xFF up to the page end. The byte just past the last page
// must still be erased. For 301 bytes on 128-byte pages it checks 0..383 and flash[384].
bool flashStartsWith(const Fixture& f, const Bytes& image, uint32_t pageBytes) {
    const auto& flash = f.flash();
    const std::size_t pages = (image.size() + pageBytes - 1) / pageBytes;
    for (std::size_t i = 0; i < pages * pageBytes; ++i) {
        const uint8_t want = i < image.size() ? image[i] : 0xFF;
        if (flash[i] != want) {
            return false;
        }
    }
    return flash[pages * pageBytes] == 0xFF;
}

class RemoteProgramming : public ::testing::TestWithParam<bool> {};

TEST_P(RemoteProgramming, FixturesOfTheImagesTypeTakeTheImage) {
    Wire wire(fixturesOnTheLine(2, 7, GetParam()));
    // A third fixture of another type on the same line.
    wire.box.fixtures().emplace_back(8, kATmega16);
    DmxHost host(wire);
    // 301 bytes on 128-byte pages: 3 pages, addresses 0..383.
    const Bytes image = fixtureImage(301, 1);
    host.program(image, 5, false, 7, 128);
    const auto& f = wire.box.fixtures();
    for (int k = 0; k < 2; ++k) {
        EXPECT_TRUE(flashStartsWith(f[static_cast<std::size_t>(k)], image, 128)) << "fixture " << k;
        EXPECT_EQ(f[static_cast<std::size_t>(k)].version(), 5);
        EXPECT_FALSE(f[static_cast<std::size_t>(k)].inBootloader());
        EXPECT_EQ(f[static_cast<std::size_t>(k)].overruns(), 0u);
    }
    EXPECT_EQ(f[2].flash()[0], 0xFF);
    EXPECT_FALSE(f[2].inBootloader());
    EXPECT_EQ(wire.box.dmx().tunnelOverruns(), 0u);
    // The every-eighth-word throttling kept the tunnel buffer at or below 60 %.
    EXPECT_LE(host.maxLevel, 60);
}

INSTANTIATE_TEST_SUITE_P(Timing, RemoteProgramming, ::testing::Values(false, true),
                         [](const auto& test) { return test.param ? "Realistic" : "Instant"; });

TEST(Fixtures, SameVersionIsRefusedUnlessTold65535) {
    Wire wire(fixturesOnTheLine(1, 3));
    DmxHost host(wire);
    const Bytes first = fixtureImage(200, 1);
    host.program(first, 4, false, 3, 128);
    ASSERT_TRUE(flashStartsWith(wire.box.fixtures()[0], first, 128));
    ASSERT_EQ(wire.box.fixtures()[0].version(), 4);

    // A signature version of 9 is embedded here. It only takes effect once the 65535 word lets the
    // same version 4 through.
    const Bytes second = fixtureImage(200, 2, 9);
    host.program(second, 4, false, 3, 128);
    EXPECT_TRUE(flashStartsWith(wire.box.fixtures()[0], first, 128)) << "same version: untouched";
    EXPECT_EQ(wire.box.fixtures()[0].version(), 4);

    host.program(second, 4, true, 3, 128);
    EXPECT_TRUE(flashStartsWith(wire.box.fixtures()[0], second, 128));
    // Told to take anything, the fixture learns its version from the image.
    EXPECT_EQ(wire.box.fixtures()[0].version(), 9);
}

TEST(Fixtures, StartAndStopFrames) {
    Wire wire(fixturesOnTheLine(1, 12));
    DmxHost host(wire);
    host.startBootloader(11);
    // A start frame for type 11 leaves the type-12 fixture untouched.
    EXPECT_FALSE(wire.box.fixtures()[0].inBootloader()) << "another device type";
    host.startBootloader(12);
    EXPECT_TRUE(wire.box.fixtures()[0].inBootloader());
    // With its application erased the bootloader stays.
    host.stopBootloader(12);
    EXPECT_TRUE(wire.box.fixtures()[0].inBootloader());
    wire.box.fixtures()[0].flash()[0] = 0x0C;
    host.stopBootloader(12);
    EXPECT_FALSE(wire.box.fixtures()[0].inBootloader());
}

TEST(Fixtures, TunnelOpensOnlyWithItsGuard) {
    Wire wire(fixturesOnTheLine(1, 1));
    DmxHost host(wire);
    host.startBootloader(1);
    // 1 2 3 4 stand where the guard should be, so the fixture keeps the tunnel closed.
    wire.send(cat({{206}, throughTunnel({240, 240, 1, 2, 3, 4, 240, 240, 240, 240})}), millis(10));
    EXPECT_FALSE(wire.box.fixtures()[0].tunnelOpen());
    host.openTunnel();
    wire.pass(millis(10));
    EXPECT_TRUE(wire.box.fixtures()[0].tunnelOpen());
}

TEST(Fixtures, RealisticFrameNeedsAWholeFrameTime) {
    Wire wire(fixturesOnTheLine(1, 2, true));
    DmxHost host(wire);
    // In realistic mode, 10 ms of output on is shorter than one frame, so the start frame is not
    // seen. kDmxFrame + 10 is long enough.
    host.controlFrame(2, 10, millis(10), 0, millis(10), 0);
    EXPECT_FALSE(wire.box.fixtures()[0].inBootloader());
    host.controlFrame(2, 10, kDmxFrame + 10, 0, millis(10), 0);
    EXPECT_TRUE(wire.box.fixtures()[0].inBootloader());
}

TEST(Fixtures, GarbledTunnelWordChangesOneByteOfTheImage) {
    BoxConfig c = fixturesOnTheLine(1, 7);
    // Word 1 is the version, word 2 the zero word: word 10 is data word 8,
    // image bytes 14 and 15.
    c.faults.push_back({FaultKind::GarbleTunnel, 10});
    Wire wire(c);
    DmxHost host(wire);
    const Bytes image = fixtureImage(128, 3);
    host.program(image, 2, false, 7, 128);
    const auto& flash = wire.box.fixtures()[0].flash();
    // Byte 15, the other half of the garbled word, must still match. Only byte 14 is expected to
    // change.
    for (std::size_t i = 0; i < image.size(); ++i) {
        if (i == 14) {
            EXPECT_NE(flash[i], image[i]);
        } else {
            EXPECT_EQ(flash[i], image[i]) << "byte " << i;
        }
    }
}

}  // namespace
}  // namespace zembo::sim::test
