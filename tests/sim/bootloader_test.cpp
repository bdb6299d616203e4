// The box's bootloader after 202: probe, page size, pointer, erase, pages of
// data words, start of the new firmware and the version it then reports.

#include <gtest/gtest.h>

#include "sim/bootloader.h"
#include "tests/support/firmware_image.h"
#include "wire_support.h"

namespace zembo::sim::test {
namespace {

using zembo::testing::firmwareImage;

// programFirmware's exchange: erase, then pages of PS words with 248 after each.
void programPages(Wire& wire, const Bytes& image, uint32_t pageBytes) {
    // 245 is sent both before and after 247 with no reply. Only 247 answers 6.
    ASSERT_EQ(wire.send({245}), Bytes{});
    ASSERT_EQ(wire.send({247}), Bytes{6});
    ASSERT_EQ(wire.send({245}), Bytes{});
    for (std::size_t page = 0; page < image.size(); page += pageBytes) {
        Bytes words;
        // Each page is sent as pageBytes/2 data words, padded with 0xFF past the image end. For
        // example, a 1001-byte image with 256-byte pages needs four pages, and bytes 1001 to 1023
        // of the last page are fill.
        for (std::size_t i = page; i < page + pageBytes; i += 2) {
            const uint8_t x1 = i < image.size() ? image[i] : 0xFF;
            const uint8_t x2 = i + 1 < image.size() ? image[i + 1] : 0xFF;
            words = cat({words, dataWord(x1, x2)});
        }
        ASSERT_EQ(wire.send(words), Bytes{});
        // An ASSERT in this void helper only leaves the helper; the calling test goes on running
        // its later checks.
        ASSERT_EQ(wire.send({248}), Bytes{6}) << "page at " << page;
    }
}

TEST(Bootloader, UpdateRunsTheNewFirmwareWithTheMarkersVersion) {
    Wire wire;
    // Two 192s followed by 202 put the box into its bootloader without any reply.
    EXPECT_EQ(wire.send({192, 192, 202}), Bytes{});
    EXPECT_TRUE(wire.box.inBootloader());
    EXPECT_EQ(wire.send({241}), Bytes{10});
    EXPECT_EQ(wire.send({242}), Bytes{8});  // 8 x 16 words = 256 bytes
    // The 31 passed here reappears as the first byte of the 194 reply once the new firmware runs.
    const Bytes image = firmwareImage(1001, 31);
    programPages(wire, image, 256);
    EXPECT_EQ(Bytes(wire.box.boxFlash().begin(), wire.box.boxFlash().begin() + 1001), image);
    EXPECT_EQ(wire.box.boxFlash()[1001], 0xFF) << "fill bytes of the last page";
    EXPECT_EQ(wire.send({246}), Bytes{6});
    EXPECT_FALSE(wire.box.inBootloader());
    EXPECT_EQ(wire.send({192}), Bytes{});
    EXPECT_EQ(wire.send(identifyAttempt()), Bytes{164});
    EXPECT_EQ(wire.send({194}), (Bytes{31, 12, 38, 16}));
}

TEST(Bootloader, ImageWithoutMarkerKeepsTheVersion) {
    BoxConfig c;
    c.startInBootloader = true;
    Wire wire(c);
    programPages(wire, firmwareImage(600, -1), 256);
    EXPECT_EQ(wire.send({246}), Bytes{6});
    // Without a marker, the 194 reply still starts with 30.
    EXPECT_EQ(wire.send({193, 194}), (Bytes{164, 30, 12, 38, 16}));
}

TEST(Bootloader, EveryByteValueSurvivesTheDataWordEncoding) {
    BoxConfig c;
    c.startInBootloader = true;
    Wire wire(c);
    // Casting i to uint8_t gives 0 to 255 twice, which is two full pages covering every byte
    // value.
    Bytes image(512);
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<uint8_t>(i);
    }
    programPages(wire, image, 256);
    EXPECT_EQ(Bytes(wire.box.boxFlash().begin(), wire.box.boxFlash().begin() + 512), image);
}

TEST(Bootloader, DecodingUndoesBothMasks) {
    // For every byte value, dataWord's second byte must stay below 128, and decodeDataByte must
    // return the original byte.
    for (int b = 0; b < 256; ++b) {
        const Bytes w = dataWord(static_cast<uint8_t>(b), 0);
        EXPECT_LT(w[1], 128);
        EXPECT_EQ(decodeDataByte(w[0], w[1]), b);
    }
}

TEST(Bootloader, StartIsRefusedWithoutAnApplication) {
    BoxConfig c;
    c.startInBootloader = true;
    Wire wire(c);
    // 247 with no pages written leaves no application, so 246 answers 21. The box stays in the
    // bootloader and still answers the 241 probe.
    EXPECT_EQ(wire.send({247}), Bytes{6});
    EXPECT_EQ(wire.send({246}), Bytes{21});
    EXPECT_TRUE(wire.box.inBootloader());
    EXPECT_EQ(wire.send({241}), Bytes{10});
}

TEST(Bootloader, ThePagesOfTheBootloaderItselfAreRefused) {
    BoxConfig c;
    c.startInBootloader = true;
    Wire wire(c);
    EXPECT_EQ(wire.send({245, 247}), Bytes{6});
    // 240 pages fill the application area; the 241st would overwrite the bootloader.
    for (int page = 0; page < 240; ++page) {
        ASSERT_EQ(wire.send({248}), Bytes{6});
    }
    EXPECT_EQ(wire.send({248}), Bytes{21});
}

TEST(Bootloader, PageBufferHoldsOnePageOnly) {
    BoxConfig c;
    c.startInBootloader = true;
    Wire wire(c);
    EXPECT_EQ(wire.send({245, 247, 245}), Bytes{6});
    Bytes words;
    // 130 words are 260 bytes, four more than one page. Byte 255 gets the 0x22 of word 128, and
    // byte 256 stays 0xFF, so the overflow never reaches the next page.
    for (int i = 0; i < 130; ++i) {  // 260 bytes
        words = cat({words, dataWord(0x11, 0x22)});
    }
    EXPECT_EQ(wire.send(cat({words, {248}})), Bytes{6});
    EXPECT_EQ(wire.box.boxFlash()[255], 0x22);
    EXPECT_EQ(wire.box.boxFlash()[256], 0xFF);
}

TEST(Bootloader, ProbeAnsweredOnlyOnceTheBoxHasRestarted) {
    BoxConfig c;
    c.realistic = true;
    Wire wire(c);
    // Bytes sent while the box restarts are lost.
    EXPECT_EQ(wire.send({202}, millis(1)), Bytes{});
    // The 202 restarts the box, so a 241 sent 5 later is lost. After 200 more of simulated time,
    // the same probe is answered.
    EXPECT_EQ(wire.send({241}, millis(5)), Bytes{});
    wire.pass(millis(200));
    EXPECT_EQ(wire.send({241}), Bytes{10});
}

TEST(Bootloader, RealisticEraseAnswersAfterTheErase) {
    BoxConfig c;
    c.realistic = true;
    c.startInBootloader = true;
    Wire wire(c);
    // 240 pages at 4.5 ms: well inside the 3 s the program waits.
    EXPECT_EQ(wire.send({245, 247}, millis(1000)), Bytes{});
    // The answer to the erase comes in this later window, not within the first 1000.
    EXPECT_EQ(wire.pass(millis(100)), Bytes{6});
}

}  // namespace
}  // namespace zembo::sim::test
