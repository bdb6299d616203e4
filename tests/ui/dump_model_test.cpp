// The virtual box's headers come before any Qt header: Qt defines "slots".
#include "tests/e2e/session.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "ui/dump_model.h"

namespace zembo::ui {
namespace {

std::array<int32_t, 16> bytesFrom(int32_t first) {
    std::array<int32_t, 16> bytes{};
    for (int i = 0; i < 16; ++i) {
        bytes[static_cast<std::size_t>(i)] = first + i;
    }
    return bytes;
}

// dumpLine's second argument sets how many hex digits the address gets: 0x200 with 6 shows as
// 000200 and 0x1F0 with 4 as 01F0. Characters then follow the sixteen pairs, so bytes 0x78 to 0x7E
// print as xyz{|}~ and 0x7F to 0x87 as dots.
TEST(DumpLines, FormatAddressPairsAndCharactersExactly) {
    EXPECT_EQ(dumpLine(0x200, 6, bytesFrom(0x41)),
              "  000200      41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50    ABCDEFGHIJKLMNOP");
    EXPECT_EQ(dumpLine(0x1F0, 4, bytesFrom(0x78)),
              "  01F0      78 79 7A 7B 7C 7D 7E 7F 80 81 82 83 84 85 86 87    xyz{|}~.........");
    // Only the low byte of a value shows; 31 and 127 are not characters.
    std::array<int32_t, 16> odd{-1, 31, 32, 126, 127, 0, 0x1FF};
    EXPECT_EQ(dumpBytes(odd),
              "FF 1F 20 7E 7F 00 FF 00 00 00 00 00 00 00 00 00    .. ~............");
    // flashLine puts the sector number before a four-digit offset: sector 3 at 0x3FF0 gives
    // S3/3FF0.
    EXPECT_EQ(flashLine(3, 0x3FF0, bytesFrom(0x30)),
              " S3/3FF0   30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F    0123456789:;<=>?");
    // dumpHeader gives three lines, with the title between two padding lines, so each dump's data
    // lines start at index 3.
    EXPECT_EQ(dumpHeader("  Adresse   AVR-Daten"),
              (std::vector<std::string>{"  ", "  Adresse   AVR-Daten", "  "}));
}

TEST(ShowFileData, RunsFromTheStartToTheLastAddressWithAtLeastOneLine) {
    MemoryImage image;
    image.initialize();
    // The initialized image holds FF everywhere and nothing is written yet, but one line still
    // appears, at the requested start 0x40.
    DumpResult empty = imageDump(image, 0x40);
    ASSERT_EQ(empty.lines.size(), 4u);
    EXPECT_EQ(empty.lines[1], "  Adresse   Intel-HEX Daten der Datei");
    EXPECT_EQ(empty.lines[3],
              "  000040      FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF    ................");

    // The last write is at 0x1FF20, and a & 0x7F keeps each value between 0 and 127. At 0x1FF20
    // that gives 0x20, a space, and the fifteen unwritten bytes after it stay FF.
    for (int32_t a = 0; a <= 0x1FF20; ++a) {
        image.writeByte(a, a & 0x7F);
    }
    // 511 in the number field is address 01FF00; the lines end with the
    // one holding endAddress.
    DumpResult r = imageDump(image, 511 * 256);
    // From 01FF00 the data runs to 0x1FF20, so three lines (01FF00, 01FF10, 01FF20) follow the
    // three header lines.
    ASSERT_EQ(r.lines.size(), 3u + 3u);
    EXPECT_EQ(r.lines[3].substr(0, 8), "  01FF00");
    EXPECT_EQ(r.lines[5],
              "  01FF20      20 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF     ...............");
    EXPECT_TRUE(r.error.empty());
}

class BoxDumpTest : public ::testing::Test {
  protected:
    e2e::Session s;
};

TEST_F(BoxDumpTest, TargetFlashShowsSixteenLinesFromThePage) {
    // a * 3 is cut to a byte: 0x200 gives 0x600, stored as 00, and 0x201 gives 03, matching the
    // first line below.
    for (uint32_t a = 0x200; a < 0x300; ++a) {
        s.target().flash()[a] = static_cast<uint8_t>(a * 3);
    }
    ASSERT_TRUE(s.proto.TESTPROGRAMMERREADY(s.identity));
    int pumps = 0;
    // 2 * 256 starts the dump at 0x200, so the 256 bytes fill 16 lines from 000200 to 0002F0. The
    // callback is expected once for each of those lines.
    const DumpResult r = showRom(s.proto, 2 * 256, [&pumps] { ++pumps; });
    ASSERT_EQ(r.lines.size(), 19u);
    EXPECT_EQ(r.lines[1], "  Adresse   AVR-Daten");
    EXPECT_EQ(r.lines[3],
              "  000200      00 03 06 09 0C 0F 12 15 18 1B 1E 21 24 27 2A 2D    ...........!$'*-");
    EXPECT_EQ(r.lines[18].substr(0, 8), "  0002F0");
    EXPECT_TRUE(r.error.empty());
    EXPECT_EQ(pumps, 16);
}

TEST_F(BoxDumpTest, BoxRamSetsTheAddressOnceThenReadsByteAfterByte) {
    ASSERT_TRUE(s.proto.TESTPROGRAMMERREADY(s.identity));
    // Clearing the wire first leaves s.sent() with only what showRam sends.
    s.clearWire();
    const DumpResult r = showRam(s.proto, 0x0100);
    // Four fixed bytes are expected, then one repeated byte for each of the 256 bytes that the 16
    // lines show.
    e2e::Bytes expected = {224, 0x00, 225, 0x02};
    for (int i = 0; i < 256; ++i) {
        expected.push_back(195);
    }
    EXPECT_EQ(s.sent(), expected);
    ASSERT_EQ(r.lines.size(), 19u);
    EXPECT_EQ(r.lines[1], "  Adresse   ZEMBO-RAM Daten");
    EXPECT_EQ(r.lines[3].substr(0, 14), "  0100      00");
    EXPECT_EQ(r.lines[18].substr(0, 8), "  01F0  ");
}

TEST_F(BoxDumpTest, DataFlashSectorShowsItsOffsetsAndStopsAtAMissingByte) {
    ASSERT_TRUE(s.proto.TESTPROGRAMMERREADY(s.identity));
    const DumpResult r = showFlash(s.proto, 3);
    // A sector fills 1024 lines of 16 bytes, so the offsets run from 0000 to 3FF0.
    ASSERT_EQ(r.lines.size(), 3u + 1024u);
    EXPECT_EQ(r.lines[1], "  Adresse   ZEMBO-Flash Daten");
    EXPECT_EQ(r.lines[3].substr(0, 11), " S3/0000   ");
    EXPECT_EQ(r.lines.back().substr(0, 11), " S3/3FF0   ");
    EXPECT_TRUE(r.error.empty());

    sim::BoxConfig failing;
    // The box stops answering partway through the sector. The dump then keeps the lines it already
    // has and reports the error, so its size falls between header-only and full.
    failing.faults = {{sim::FaultKind::SilentAfter, 300}};
    e2e::Session silent(failing);
    ASSERT_TRUE(silent.proto.TESTPROGRAMMERREADY(silent.identity));
    const DumpResult cut = showFlash(silent.proto, 0);
    EXPECT_EQ(cut.error, "Keine Daten erhalten");
    EXPECT_GT(cut.lines.size(), 3u);
    EXPECT_LT(cut.lines.size(), 3u + 1024u);
}

TEST_F(BoxDumpTest, DataFlashWithoutABoxSaysSoAndShowsNothing) {
    sim::BoxConfig silentBox;
    silentBox.faults = {{sim::FaultKind::Silent, 0}};
    e2e::Session none(silentBox);
    const DumpResult r = showFlash(none.proto, 0);
    EXPECT_EQ(r.error, "Keine Verbindung zum ZEMBO");
    // Without any answer the result carries no lines at all, not even the header.
    EXPECT_TRUE(r.lines.empty());
}

}  // namespace
}  // namespace zembo::ui
