/*
 * Tests the reader and writer for a text hex-dump format and for raw binary files. They go through
 * the load, emit, put and bytesAt helpers of format_test_util on a fresh file job. Each dump case
 * runs through both languages and through two read sizes, so the result must not depend on how the
 * input is split. A refused load must leave the image bounds at their defaults. The binary tests
 * cover the 16 MiB limit, bytes counted as outside, and the refusal to write an empty image.
 */
#include <gtest/gtest.h>

#include "format_test_util.h"

namespace zembo::test {
namespace {

struct Stored {
    // First address of one expected run of bytes.
    int32_t adr;
    std::vector<uint8_t> bytes;
};

struct DumpCase {
    const char* name;
    std::string text;
    bool refused;
    std::vector<Stored> stored;
    // The defaults kNoAddress and 0 are the bounds that a refused, empty or nothing-storing load
    // must leave.
    int32_t start = MemoryImage::kNoAddress;
    int32_t stop = 0;
};

const std::vector<DumpCase>& dumpCases() {
    // Bytes follow on from the last address: 41, 42 and 43 land at 0x10..0x12 across a line break.
    // "42\t43" is a single token, so that line ends after 41. A four-character token ends the line
    // after its first byte, but refuses the load when it is the first data token.
    static const std::vector<DumpCase> cases = {
        {"address line, then bytes follow on",
         "000010    41 42 \r\n43\r\n",
         false,
         {{0x10, {0x41, 0x42, 0x43}}},
         0x10,
         0x12},
        {"bytes without address start at 0", "01 02\n", false, {{0, {1, 2}}}, 0, 1},
        {"lines starting otherwise are ignored", "$0100 41\n;0100 41\n\t0100 41\nx\n", false, {}},
        {"empty line ignored", "\n\n000004 07\n", false, {{4, {7}}}, 4, 4},
        {"line of only an address refused", "000020\n", true, {}},
        {"line of only blanks refused", "   \n", true, {}},
        {"line ends at a bad token", "10 20 XYZ 30\n", false, {{0, {0x10, 0x20}}}, 0, 1},
        {"a long first data token refuses", "0100 XYZ\n", true, {}},
        {"a long token after the first ends the line",
         "0100 01 0203 04\n",
         false,
         {{0x100, {0x01}}},
         0x100,
         0x100},
        {"one-digit tokens are bytes", "0100 1 2\n", false, {{0x100, {1, 2}}}, 0x100, 0x101},
        {"a tab belongs to its token",
         "0100 41 42\t43 44\n",
         false,
         {{0x100, {0x41}}},
         0x100,
         0x100},
        {"lower case", "00ff aa bb\n", false, {{0xFF, {0xAA, 0xBB}}}, 0xFF, 0x100},
        {"an address that is no number is refused", "01G0 41\n", true, {}},
        {"an address beyond 32 bits is refused", "123456789 41\n", true, {}},
        {"leading zeros are no reason to refuse",
         "00000000000010 41\n",
         false,
         {{0x10, {0x41}}},
         0x10,
         0x10},
        {"addresses beyond the image store nothing", "1000000 41 42\n", false, {}},
        {"CR-only line ends",
         "000010 41\r000020 42\r",
         false,
         {{0x10, {0x41}}, {0x20, {0x42}}},
         0x10,
         0x20},
        {"empty file", "", false, {}},
    };
    // Built once, as a static, and reused for both read sizes.
    return cases;
}

// The parameter is the read size passed to load: 1 MiB in one case, 1 byte in the other.
class HexDumpReader : public ::testing::TestWithParam<std::size_t> {};

TEST_P(HexDumpReader, LoadsOrRefuses) {
    for (const DumpCase& c : dumpCases()) {
        SCOPED_TRACE(c.name);
        for (Language lang : {Language::English, Language::German}) {
            auto s = newFileJob(lang);
            // An accepted load returns an empty string; a refused one returns the text in the
            // session's language.
            const std::string expected =
                !c.refused ? ""
                           : (lang == Language::English ? "Hex-dump data not correct"
                                                        : "Hex-dump Daten nicht korrekt");
            EXPECT_EQ(load(*s, kHexDump, c.text, GetParam()), expected);
            // For a refused load, start and stop must still equal the case's defaults.
            EXPECT_EQ(s->job.image.startAddress, c.start);
            EXPECT_EQ(s->job.image.endAddress, c.stop);
            for (const Stored& st : c.stored) {
                EXPECT_EQ(bytesAt(*s, st.adr, st.bytes.size()), st.bytes);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ReadSizes, HexDumpReader, ::testing::Values(1 << 20, 1));

TEST(HexDumpReaderLines, LongLineKeepsIts255Characters) {
    // 85 entries of "41 " are 255 characters; what follows on the line is
    // lost, the next line reads on.
    std::string line;
    for (int i = 0; i < 100; ++i) {
        line += "41 ";
    }
    auto s = newFileJob();
    EXPECT_EQ(load(*s, kHexDump, line + "\r\n42\r\n"), "");
    // 85 entries fill 0..84, and the next line's 42 follows on at 85.
    EXPECT_EQ(s->job.image.endAddress, 85);
    EXPECT_EQ(s->job.image.byteAt(84), 0x41);
    EXPECT_EQ(s->job.image.byteAt(85), 0x42);
}

TEST(HexDumpWriter, SeventeenBytesAt0x1000) {
    auto s = newFileJob();
    std::vector<uint8_t> b(17);
    for (std::size_t i = 0; i < b.size(); ++i) {
        b[i] = static_cast<uint8_t>(0xA0 + i);
    }
    put(*s, 0x1000, b);
    // Sixteen bytes per line, each followed by a space. Every line starts with a six-digit address
    // and four spaces and ends in CRLF.
    EXPECT_EQ(emit(*s, kHexDump),
              "001000    A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF \r\n"
              "001010    B0 \r\n");
}

TEST(HexDumpWriter, EmptyImageRefused) {
    auto s = newFileJob(Language::German);
    std::string refusal;
    // Emitting an empty image returns nothing useful; the German refusal lands in refusal.
    emit(*s, kHexDump, &refusal);
    EXPECT_EQ(refusal, "Keine Daten im Speicher vorhanden");
}

TEST(BinaryFiles, ReaderStartsAtZeroWriterAtTheStart) {
    auto s = newFileJob();
    const std::vector<uint8_t> bytes = randomBytes(20, 3);
    EXPECT_EQ(load(*s, kBinary, std::string(bytes.begin(), bytes.end())), "");
    // The reader puts the first byte at 0 regardless of anything else, and 20 bytes end at 0x13.
    EXPECT_EQ(s->job.image.startAddress, 0);
    EXPECT_EQ(s->job.image.endAddress, 0x13);
    EXPECT_EQ(bytesAt(*s, 0, 20), bytes);

    auto t = newFileJob();
    put(*t, 0x100, bytes);
    // The writer starts at the image's start 0x100, with no padding before it.
    EXPECT_EQ(emit(*t, kBinary), std::string(bytes.begin(), bytes.end()));
}

TEST(BinaryFiles, FileOf16MiBLoadsWholeALongerOneItsFirst16MiB) {
    // 0x1000000 bytes fill addresses 0..0xFFFFFF exactly. The last two are marked so the image's
    // end can be checked.
    std::string big(0x1000000, '\x5A');
    big[0xFFFFFE] = '\x01';
    big[0xFFFFFF] = '\x02';
    auto whole = newFileJob();
    EXPECT_EQ(load(*whole, kBinary, big), "");
    EXPECT_EQ(whole->job.image.endAddress, 0xFFFFFF);
    EXPECT_EQ(whole->job.image.byteAt(0xFFFFFE), 0x01);
    EXPECT_EQ(whole->job.image.byteAt(0xFFFFFF), 0x02);
    EXPECT_EQ(whole->job.image.bytesOutside, 0);

    big.append(10, '\x03');
    auto longer = newFileJob();
    EXPECT_EQ(load(*longer, kBinary, big), "");
    EXPECT_EQ(longer->job.image.endAddress, 0xFFFFFF);
    EXPECT_EQ(longer->job.image.byteAt(0xFFFFFF), 0x02);
    // The ten bytes past 0xFFFFFF are not stored, but they are counted in bytesOutside.
    EXPECT_EQ(longer->job.image.bytesOutside, 10);
}

TEST(BinaryFiles, ReadErrorAndEmptyImage) {
    auto s = newFileJob();
    TrickleSource in(std::string(100, 'x'), 10, 50);
    // The read error is reported in English and the image is left with no data.
    EXPECT_EQ(formats::readBinary(s->job.image, s->settings.language, in), "File read error");
    EXPECT_FALSE(s->job.image.hasData());
    std::string refusal;
    // With nothing loaded, the binary writer refuses as well.
    emit(*s, kBinary, &refusal);
    EXPECT_EQ(refusal, "No data in memory");
}

}  // namespace
}  // namespace zembo::test
