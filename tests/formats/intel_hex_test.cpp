/*
 * Pins the Intel hex reader and writer byte for byte. A table of reader cases runs at three read
 * sizes and in both languages, checking the exact message, the image's start and end marks and the
 * stored bytes. Separate tests cover the 255-character line cut, clearing on error, a failing
 * source, and scrambled files that begin with the crypt marker. The writer tests fix the exact
 * record layout for segment and linear addressing, and a parameterised round trip saves and
 * reloads images from one byte to 16 MiB.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>

#include "format_test_util.h"
#include "formats/crypt.h"

namespace zembo::test {
namespace {

// '#' stands for a NUL byte.
std::string withNul(std::string s) {
    // Each '#' becomes a NUL byte in the returned copy; the NUL cases below show that LF files
    // drop these bytes and CR LF files keep them.
    for (char& c : s) {
        if (c == '#') {
            c = '\0';
        }
    }
    return s;
}

struct Stored {
    int32_t adr;
    std::vector<uint8_t> bytes;
};

struct ReaderCase {
    const char* name;
    std::string text;
    std::string english;  // expected result
    std::string german;
    std::vector<Stored> stored;  // what must be in the image afterwards
    // A case that stores nothing keeps these defaults, so an error or an empty file must leave
    // start at kNoAddress and end at 0.
    int32_t start = MemoryImage::kNoAddress;
    int32_t stop = 0;
};

const std::vector<ReaderCase>& readerCases() {
    // Worked checksum for the first row: 03 + 00 + 30 + 00 + 02 + 33 + 7A sums to 0xE2, whose
    // two's complement is 0x1E, so three bytes land at 0x30..0x32. In the segment rows, 1000 sets
    // a base of 0x1000 × 16 = 0x10000, and linear 0001 adds another 0x10000, giving 0x20010.
    // Linear FFFF, as a base of -0x10000, cancels the segment, giving 0x10.
    static const std::vector<ReaderCase> cases = {
        {"plain record",
         ":0300300002337A1E\r\n:00000001FF\r\n",
         "",
         "",
         {{0x30, {2, 0x33, 0x7A}}},
         0x30,
         0x32},
        {"records after the end record still load",
         ":00000001FF\r\n:0300300002337A1E\r\n",
         "",
         "",
         {{0x30, {2, 0x33, 0x7A}}},
         0x30,
         0x32},
        {"zero count skips garbage",
         ":00zz!!\r\n:0300300002337A1E\r\n",
         "",
         "",
         {{0x30, {2, 0x33, 0x7A}}},
         0x30,
         0x32},
        {"lower case digits", ":0300300002337a1e\n", "", "", {{0x30, {2, 0x33, 0x7A}}}, 0x30, 0x32},
        {"leading blank with CR LF: line ignored", " :0300300002337A1E\r\n", "", "", {}},
        {"leading blank with LF: blank dropped",
         " :0300300002337A1E\n",
         "",
         "",
         {{0x30, {2, 0x33, 0x7A}}},
         0x30,
         0x32},
        {"blank inside segment value with LF is dropped",
         ":02000002 1000EC\n:020010001122BB\n",
         "",
         "",
         {{0x10010, {0x11, 0x22}}},
         0x10010,
         0x10011},
        {"blank inside segment value with CR LF",
         ":02000002 1000EC\r\n:020010001122BB\r\n",
         "Error in segment record   -->  Line : 1",
         "Intel-hex-file Segment-Record ist nicht korrekt in Zeile : 1",
         {}},
        {"types 03 and 05 ignored even with a wrong checksum",
         ":0400000300001234FF\n:04000005000000CDFF\n:0300300002337A1E\n",
         "",
         "",
         {{0x30, {2, 0x33, 0x7A}}},
         0x30,
         0x32},
        {"segment base",
         ":020000021000EC\n:020010001122BB\n",
         "",
         "",
         {{0x10010, {0x11, 0x22}}},
         0x10010,
         0x10011},
        {"segment and linear base together",
         ":020000021000EC\n:020000040001F9\n:020010001122BB\n",
         "",
         "",
         {{0x20010, {0x11, 0x22}}},
         0x20010,
         0x20011},
        {"linear base beyond the image stores nothing",
         ":020000040100F9\n:020010001122BB\n",
         "",
         "",
         {}},
        {"negative linear base and a segment add up",
         ":02000004FFFFFC\n:020000021000EC\n:020010001122BB\n",
         "",
         "",
         {{0x10, {0x11, 0x22}}},
         0x10,
         0x11},
        {"record offset runs on past 0xFFFF",
         ":10FFF800000102030405060708090A0B0C0D0E0F81\n",
         "",
         "",
         {{0xFFF8, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}}},
         0xFFF8,
         0x10007},
        {"end record with a count: checksum without its data",
         ":0100000112FE\n:0100000112EC\n",
         "Error in checksum  -->  Line : 2",
         "Fehler bei Prüfsummenbildung in Zeile : 2",
         {}},
        {"CR-only line ends",
         ":0300300002337A1E\r:01000000AB54\r",
         "",
         "",
         {{0x00, {0xAB}}, {0x30, {2, 0x33, 0x7A}}},
         0,
         0x32},
        {"line counter counts ignored lines",
         "; comment\n\n:0G00300002337A1E\n",
         "Counter-Byte wrong in Line : 3",
         "Intel-hex-file Zähler-Byte nicht korrekt in Zeile : 3",
         {}},
        {"address not hexadecimal",
         ":03003X0002337A1E\n",
         "Adress word wrong in Line : 1",
         "Intel-hex-file Address-Wort nicht korrekt in Zeile : 1",
         {}},
        {"type 06",
         ":0300300602337A1E\n",
         "Unkown code number (only 00,01,02 and 03 allowed) in Line : 1",
         "Unbekannte Kode-Nummer (nur 00,01,02 und 03 sind erlaubt) in Zeile : 1",
         {}},
        {"type not hexadecimal",
         ":030030Z002337A1E\n",
         "Unkown code number (only 00,01,02 and 03 allowed) in Line : 1",
         "Unbekannte Kode-Nummer (nur 00,01,02 und 03 sind erlaubt) in Zeile : 1",
         {}},
        {"data byte not hexadecimal",
         ":0300300002337G1E\n",
         "Error in data byte   -->  Line : 1",
         "Intel-hex-file Fehler in Daten-Byte in Zeile : 1",
         {}},
        {"linear value not hexadecimal",
         ":020000040X01F9\n",
         "Linear adress record wrong  -->  Line : 1",
         "Intel-hex-file Linear Adressen-Record ist nicht korrekt in Zeile : 1",
         {}},
        {"checksum missing",
         ":0300300002337A\n",
         "Convert error in checksum  -->  Line : 1",
         "Konvertierungsfehler : Fehler in Prüfsumme in Zeile : 1",
         {}},
        {"checksum of one digit",
         ":0300300002337A1\n",
         "Convert error in checksum  -->  Line : 1",
         "Konvertierungsfehler : Fehler in Prüfsumme in Zeile : 1",
         {}},
        {"checksum wrong, earlier lines dropped",
         ":01000000AB54\n:0300300002337A1F\n",
         "Error in checksum  -->  Line : 2",
         "Fehler bei Prüfsummenbildung in Zeile : 2",
         {}},
        {"truncated record",
         ":03003000",
         "Error in data byte   -->  Line : 1",
         "Intel-hex-file Fehler in Daten-Byte in Zeile : 1",
         {}},
        {"NUL bytes are dropped with LF ends",
         withNul(":03##0030#0002337A1E\n"),
         "",
         "",
         {{0x30, {2, 0x33, 0x7A}}},
         0x30,
         0x32},
        {"NUL bytes stay with CR LF ends",
         withNul(":03##0030#0002337A1E\r\n"),
         "Adress word wrong in Line : 1",
         "Intel-hex-file Address-Wort nicht korrekt in Zeile : 1",
         {}},
        {"empty file", "", "", "", {}},
    };
    return cases;
}

class IntelReader : public ::testing::TestWithParam<std::size_t> {};

// Every case runs once per language with a fresh job each time, so both message texts are pinned
// and no state leaks from one run into the next.
TEST_P(IntelReader, LoadsOrReportsExactly) {
    const std::size_t step = GetParam();
    for (const ReaderCase& c : readerCases()) {
        SCOPED_TRACE(c.name);
        for (Language lang : {Language::English, Language::German}) {
            auto s = newFileJob(lang);
            const std::string r = load(*s, kIntelHex, c.text, step);
            EXPECT_EQ(r, lang == Language::English ? c.english : c.german);
            EXPECT_EQ(s->job.image.startAddress, c.start);
            EXPECT_EQ(s->job.image.endAddress, c.stop);
            for (const Stored& st : c.stored) {
                EXPECT_EQ(bytesAt(*s, st.adr, st.bytes.size()), st.bytes);
            }
        }
    }
}

// Whole input at once, and one byte per read so that every CR LF falls
// across a read boundary.
INSTANTIATE_TEST_SUITE_P(ReadSizes, IntelReader, ::testing::Values(1 << 20, 1, 3));

TEST(IntelReaderLines, LongLinesAreCutAt255Characters) {
    // 123 data bytes need 257 characters: the checksum falls off the end.
    std::string r123 = ":7B000000" + std::string(246, '0') + "85";
    // 124 data bytes: the last data byte is cut too.
    std::string r124 = ":7C000000" + std::string(248, '0') + "84";
    auto s = newFileJob();
    // r123 is 9 + 246 + 2 = 257 characters, so the cut at 255 keeps all 246 data digits but drops
    // the checksum. r124 is 259 characters and loses its last two data digits instead.
    EXPECT_EQ(load(*s, kIntelHex, r123 + "\r\n"), "Convert error in checksum  -->  Line : 1");
    EXPECT_EQ(load(*s, kIntelHex, r124 + "\r\n"), "Error in data byte   -->  Line : 1");
    // 122 bytes fit exactly.
    std::string r122 = ":7A000000" + std::string(244, '0') + "86";
    // 9 + 244 + 2 = 255 is the longest line that survives whole; its 122 bytes, starting at
    // address 0, end at 121.
    ASSERT_EQ(r122.size(), 255u);
    EXPECT_EQ(load(*s, kIntelHex, r122 + "\r\n"), "");
    EXPECT_EQ(s->job.image.endAddress, 121);
    // In LF mode the dropped blanks do not count towards the 255.
    std::string spaced;
    // Each character is followed by a blank, doubling the line to 510 characters; the LF reader
    // drops the blanks before the cut, so the record still loads.
    for (char c : r122) {
        spaced += c;
        spaced += ' ';
    }
    EXPECT_EQ(load(*s, kIntelHex, spaced + "\n"), "");
    EXPECT_EQ(s->job.image.endAddress, 121);
}

TEST(IntelReaderLines, LineOfMegabytesWithoutLineEnd) {
    auto s = newFileJob();
    // Count 00: skipped however long the rest is.
    EXPECT_EQ(load(*s, kIntelHex, ":00" + std::string(3 << 20, 'F')), "");
    // A count of 00 stores nothing, so the image holds no data after the 3 MiB line.
    EXPECT_FALSE(s->job.image.hasData());
    // After the cut the fields are count 10, address 0000, type 00, 32 zero data digits and
    // checksum 00. The sum 0x10 wants checksum 0xF0, so the checksum check fails rather than the
    // data or the length checks.
    EXPECT_EQ(load(*s, kIntelHex, ":10" + std::string(3 << 20, '0')),
              "Error in checksum  -->  Line : 1");
}

TEST(IntelReaderLines, ErrorClearsOnlyWhenClearingIsOn) {
    // With clearing off, bytes from before the load survive an error, and so do bytes from good
    // lines read before the failing one.
    auto s = newFileJob();
    put(*s, 0x500, {1, 2, 3});
    s->job.image.clearBeforeLoad = false;
    // The faulty line's own good bytes are not kept either.
    EXPECT_EQ(load(*s, kIntelHex, ":01000000AB54\n:0300300002337A1F\n"),
              "Error in checksum  -->  Line : 2");
    EXPECT_EQ(bytesAt(*s, 0x500, 3), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(s->job.image.byteAt(0), 0xAB);
    // 0xFF is what byteAt returns for a byte never written, so the failing line's 02 33 7A were
    // not stored.
    EXPECT_EQ(s->job.image.byteAt(0x30), 0xFF);
    // With clearing on, the error empties the whole image, including the bytes put at 0x500 before
    // any load.
    s->job.image.clearBeforeLoad = true;
    EXPECT_EQ(load(*s, kIntelHex, ":0300300002337A1F\n"), "Error in checksum  -->  Line : 1");
    EXPECT_FALSE(s->job.image.hasData());
    EXPECT_EQ(s->job.image.byteAt(0x500), 0xFF);
}

TEST(IntelReaderLines, ReadErrorNamesTheLine) {
    const std::string text = ":0300300002337A1E\n:0300300002337A1E\n:0300300002337A1E\n";
    for (Language lang : {Language::English, Language::German}) {
        auto s = newFileJob(lang);
        TrickleSource in(text, 7, 25);
        const std::string r = formats::readIntelHex(s->job.image, s->settings.language, in);
        // The probe reads only the first line, then the reading fails in
        // line 2.
        EXPECT_EQ(r, lang == Language::English ? "File read error in Line : 2"
                                               : "Lesefehler in Zeile : 2");
        EXPECT_FALSE(s->job.image.hasData());
    }
}

// --- Scrambled files -------------------------------------------------------

TEST(IntelCrypt, ScrambledFileLoadsLikeThePlainOne) {
    auto plain = newFileJob();
    // The 300 bytes starting at 0x1FFF0 cross the 64 KiB boundary at 0x20000.
    put(*plain, 0x1FFF0, randomBytes(300, 7));
    const std::string text = emit(*plain, kIntelHex);
    const std::string scrambled = formats::scrambleIntelHexText(text);
    // rfind from position 0 is a starts-with test: the text must begin with the marker line.
    ASSERT_EQ(scrambled.rfind(std::string(kCryptMarker) + "\r\n", 0), 0u);
    // The records themselves are no longer readable as they stand.
    EXPECT_EQ(scrambled.find(text.substr(0, 20)), std::string::npos);
    auto back = newFileJob();
    // A 5-byte step splits the marker and the records across reads; both loads into the same job
    // must reproduce the plain image.
    for (std::size_t step : {std::size_t{1} << 20, std::size_t{5}}) {
        EXPECT_EQ(load(*back, kIntelHex, scrambled, step), "");
        EXPECT_TRUE(sameImage(plain->job.image, back->job.image));
    }
}

TEST(IntelCrypt, KeyIndexRunsOnAcrossLinesAndSkipsShortLines) {
    // Scrambling each line separately from a fresh index would not decode.
    std::string plain = ":0300300002337A1E\r\n:01000000AB54\r\n";
    std::string lines[2] = {":0300300002337A1E", ":01000000AB54"};
    // One CryptKeys object scrambles both lines, so the second line is scrambled from the index
    // where the first left off.
    formats::CryptKeys keys;
    std::string text = std::string(kCryptMarker) + "\r\n";
    for (std::string& l : lines) {
        ASSERT_TRUE(keys.scramble(l));
        text += l + "\r\n";
        // A short line between them is neither decoded nor advances the key.
        text += "ab\r\n";
    }
    auto s = newFileJob();
    // 0xAB at 0 and 02 33 7A at 0x30 only decode if the reader passed over both short lines
    // without moving its index.
    EXPECT_EQ(load(*s, kIntelHex, text), "");
    EXPECT_EQ(s->job.image.byteAt(0), 0xAB);
    EXPECT_EQ(bytesAt(*s, 0x30, 3), (std::vector<uint8_t>{2, 0x33, 0x7A}));
}

TEST(IntelCrypt, MarkerCountsOnlyInLineOne) {
    auto s = newFileJob();
    // In line 2 the marker is an ordinary line and ignored; the record
    // after it is read as plain text.
    EXPECT_EQ(load(*s, kIntelHex, "\r\n" + std::string(kCryptMarker) + "\r\n:01000000AB54\r\n"),
              "");
    EXPECT_EQ(s->job.image.byteAt(0), 0xAB);
}

TEST(IntelCrypt, CharacterBelowCodeZeroNamesTheLine) {
    // NUL characters stay in a CR LF file; minus any non-zero key they fall
    // below 0.
    const std::string text =
        std::string(kCryptMarker) + "\r\nab\r\n" + std::string(6, '\0') + "\r\n";
    auto en = newFileJob(Language::English);
    EXPECT_EQ(load(*en, kIntelHex, text),
              "Scrambled file not valid (character below code 0) in Line : 3");
    auto de = newFileJob(Language::German);
    EXPECT_EQ(load(*de, kIntelHex, text),
              "Verschlüsselte Datei fehlerhaft (Zeichen unter Code 0) in Zeile : 3");
}

// --- Writer ----------------------------------------------------------------

TEST(IntelWriter, SeventeenBytesAtZero) {
    auto s = newFileJob();
    std::vector<uint8_t> b(17);
    for (std::size_t i = 0; i < b.size(); ++i) {
        b[i] = static_cast<uint8_t>(i * 17);
    }
    put(*s, 0, b);
    // Records hold at most 16 bytes, so the seventeenth byte, 0x10, goes alone to address 0x0010:
    // 01 + 00 + 10 + 00 + 10 = 0x21 gives checksum 0xDF. Each line ends in CR LF, and the end
    // record closes the file.
    EXPECT_EQ(emit(*s, kIntelHex),
              ":1000000000112233445566778899AABBCCDDEEFFF8\r\n"
              ":0100100010DF\r\n"
              ":00000001FF\r\n");
}

TEST(IntelWriter, FixedSegmentRecordsAt64KiBBoundaries) {
    auto s = newFileJob();
    // 0x10010 bytes from 0 run 16 bytes past the first 64 KiB. The record at FFF0 sums to 0x1FF
    // and so carries checksum 01. Segment 1000 then rebases to 0x10000 for the last 16 bytes, and
    // the text must hold no linear record at all.
    put(*s, 0, std::vector<uint8_t>(0x10010, 0x00));
    const std::string text = emit(*s, kIntelHex);
    const std::string zeros(32, '0');
    const std::string expected = ":10FFF000" + zeros + "01\r\n" + ":020000021000EC\r\n" +
                                 ":10000000" + zeros + "F0\r\n" + ":00000001FF\r\n";
    // Only the tail is compared, because the 4095 records before it are plain zero records.
    ASSERT_GE(text.size(), expected.size());
    EXPECT_EQ(text.substr(text.size() - expected.size()), expected);
    EXPECT_EQ(text.find(":02000004"), std::string::npos);
}

TEST(IntelWriter, AllFifteenSegmentRecordsBelowOneMiB) {
    auto s = newFileJob();
    // Only bytes 0 and 0xFFFFF are written; the records between them carry unwritten bytes, which
    // read as 0xFF and give the all-F records checksum 11.
    put(*s, 0, {1});
    put(*s, 0xFFFFF, {2});
    const std::string text = emit(*s, kIntelHex);
    std::vector<std::string> segments;
    for (std::size_t p = text.find(":02000002"); p != std::string::npos;
         p = text.find(":02000002", p + 1)) {
        segments.push_back(text.substr(p, 15));
    }
    // Bases 0x1000 through 0xF000 give fifteen records; F000 sums to 02 + 02 + F0 = 0xF4, hence
    // checksum 0C.
    ASSERT_EQ(segments.size(), 15u);
    EXPECT_EQ(segments.front(), ":020000021000EC");
    EXPECT_EQ(segments.back(), ":02000002F0000C");
    // The fifteenth follows the record that ends at 0xEFFFF; the boundary
    // at 0xFFFFF gets none, so the last data record meets the end record.
    EXPECT_NE(text.find(":10FFF000" + std::string(32, 'F') + "11\r\n:02000002F0000C\r\n"),
              std::string::npos);
    // The last 58 characters are the last data record with CR LF (45) plus the end record (13).
    // Fifteen FF bytes and 02 at FFFF sum with the header to 0x10F2, giving checksum 0E.
    EXPECT_EQ(text.substr(text.size() - 58),
              ":10FFF000" + std::string(30, 'F') + "020E\r\n:00000001FF\r\n");
}

TEST(IntelWriter, OddStartAboveFirst64KiBUsesLinearRecords) {
    auto s = newFileJob();
    // The 24 bytes from 0x1FFF8 end at 0x2000F. The first record stops at the 64 KiB boundary,
    // with 8 bytes at FFF8 under linear base 0001. Linear 0002 (02 + 04 + 02 = 08, checksum F8)
    // then covers the remaining 16 bytes at 0000.
    put(*s, 0x1FFF8, std::vector<uint8_t>(24, 0x55));
    EXPECT_EQ(emit(*s, kIntelHex),
              ":020000040001F9\r\n"
              ":08FFF800555555555555555559\r\n"
              ":020000040002F8\r\n"
              ":1000000055555555555555555555555555555555A0\r\n"
              ":00000001FF\r\n");
}

TEST(IntelWriter, EmptyImageIsRefused) {
    auto s = newFileJob(Language::German);
    std::string refusal;
    EXPECT_EQ(emit(*s, kIntelHex, &refusal), "");
    EXPECT_EQ(refusal, "No data in memory buffer");
}

// Every image from one byte to 16 MiB, wherever it lies, comes back as it
// was written.
struct Layout {
    const char* name;
    std::vector<std::pair<int32_t, int32_t>> runs;  // start, length
};

// Test listings show the layout's name, not its bytes.
void PrintTo(const Layout& l, std::ostream* os) {
    *os << l.name;
}

class IntelRoundTrip : public ::testing::TestWithParam<Layout> {};

TEST_P(IntelRoundTrip, SurvivesSaveAndLoad) {
    auto s = newFileJob();
    uint32_t seed = 1;
    // The seed rises with each run, so neighbouring runs hold different bytes and a misplaced
    // record shows up as a difference.
    for (const auto& [start, length] : GetParam().runs) {
        put(*s, start, randomBytes(static_cast<std::size_t>(length), seed++));
    }
    const std::string text = emit(*s, kIntelHex);
    auto back = newFileJob();
    ASSERT_EQ(load(*back, kIntelHex, text), "");
    // sameImage also compares marks, so the reloaded start, end and first-data addresses must
    // match those of the written image.
    EXPECT_TRUE(sameImage(s->job.image, back->job.image));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, IntelRoundTrip,
    ::testing::Values(Layout{"one byte at 0", {{0, 1}}},
                      Layout{"one byte at the top", {{0xFFFFFF, 1}}},
                      Layout{"odd start across 64 KiB", {{0xFFF3, 40}}},
                      Layout{"start at 64 KiB", {{0x10000, 17}}},
                      Layout{"classic start, end beyond 1 MiB", {{0, 16}, {0x100000, 5}}},
                      Layout{"across 1 MiB", {{0xFFFF9, 30}}},
                      Layout{"gaps far apart", {{5, 3}, {0x7FFFF1, 100}, {0xFFFFF0, 16}}},
                      Layout{"whole 16 MiB", {{0, 0x1000000}}}),
    [](const auto& test) {
        // Test names allow only letters, digits and underscores, so "one byte at 0" becomes
        // one_byte_at_0.
        std::string n = test.param.name;
        for (char& c : n) {
            if (!std::isalnum(static_cast<unsigned char>(c))) {
                c = '_';
            }
        }
        return n;
    });

}  // namespace
}  // namespace zembo::test
