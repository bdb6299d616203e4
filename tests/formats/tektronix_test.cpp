/*
 * Checks the Tektronix readers and writers for the standard "/" records and the extended "%"
 * records, using the helpers newFileJob, load, put, emit and bytesAt. A table of reader cases
 * pairs each input text with the exact English and German message load must return, which is empty
 * on success. Each case also gives the image's start and end address and the bytes expected at
 * given addresses. A parameterized test replays the whole table in both languages for each of two
 * values of load's last argument. Further tests check that an extended record's stored data
 * follows its length field, check the exact writer output for 33 bytes at 0x100, and check the
 * writer's two refusals.
 */
#include <gtest/gtest.h>

#include "format_test_util.h"

namespace zembo::test {
namespace {

// One expected run of bytes, compared with bytesAt after the load.
struct Stored {
    int32_t adr;
    std::vector<uint8_t> bytes;
};

// A single reader input and everything it must produce. The start and stop defaults are what an
// image into which nothing was loaded must still hold, so failing and empty cases need not spell
// them out.
struct ReaderCase {
    const char* name;
    int32_t type;
    std::string text;
    // Compared exactly, spacing included: the German extended checksum message ends in a space and
    // the English one differs in case from the standard record's.
    std::string english;
    std::string german;
    // Checked for failing cases too. The case with a bad digit after 11 22 expects 0xFF at 0x100
    // and 0x101, not the two bytes that came before the bad digit.
    std::vector<Stored> stored;
    int32_t start = MemoryImage::kNoAddress;
    // The last stored address, not one past it: three bytes at 0x100 end at 0x102.
    int32_t stop = 0;
};

// "/" 0100 03 04 010203 06: header sum 0+1+0+0+0+3, data sum 1+2+3.
const char* const kStdAt100 = "/0100030401020306";

const std::vector<ReaderCase>& readerCases() {
    // An extended record holds, after the percent sign, a two-digit length of the characters after
    // the percent sign, then a type digit, a two-digit checksum, an address digit count, the
    // address and the data. In "%0E64C41234AABB", 0E is the 14 characters, type 6, checksum 4C,
    // four address digits 1234, data AA BB. The checksum is the sum of every other digit on the
    // line: 0+14+6+4+1+2+3+4+10+10+11+11 = 76 = 0x4C.
    static const std::vector<ReaderCase> cases = {
        {"standard record and end record",
         kTektronixHex,
         std::string(kStdAt100) + "\r\n/00000000\r\n/ABCD00zz!!\r\n",
         "",
         "",
         {{0x100, {1, 2, 3}}},
         0x100,
         0x102},
        {"standard: header checksum wrong, data right",
         kTektronixHex,
         "/0100030501020306\n",
         "Tektronics-hex-file address check sum not correct",
         "Tektronics-hex-file Adressen-Prüfsumme nicht korrekt",
         {}},
        {"standard: data checksum wrong",
         kTektronixHex,
         "/0100030401020307\n",
         "Tektronics-hex-file check sum not correct",
         "Tektronics-hex-file Prüfsumme nicht korrekt",
         {}},
        {"standard: count not hexadecimal",
         kTektronixHex,
         "/01000G0401020306\n",
         "Tektronics-hex-file count byte not correct",
         "Tektronics-hex-file Zähler-Byte nicht korrekt",
         {}},
        {"standard: count cut short",
         kTektronixHex,
         "/0100",
         "Tektronics-hex-file count byte not correct",
         "Tektronics-hex-file Zähler-Byte nicht korrekt",
         {}},
        {"standard: address not hexadecimal",
         kTektronixHex,
         "/01X0030401020306\n",
         "Tektronics-hex-file address word not correct",
         "Tektronics-hex-file Adress-Wort nicht korrekt",
         {}},
        {"standard: data byte not hexadecimal",
         kTektronixHex,
         "/01000304010Z0306\n",
         "Tektronics-hex-file data byte not correct",
         "Tektronics-hex-file Fehler in Daten-Byte",
         {}},
        {"standard: checksum missing",
         kTektronixHex,
         "/01000304010203\n",
         "Tektronics-hex-file check sum not correct",
         "Tektronics-hex-file Prüfsumme nicht korrekt",
         {}},
        {"standard: other lines ignored",
         kTektronixHex,
         "%0E64C41234AABB\n0100030401020306\n\n",
         "",
         "",
         {}},
        {"extended: N = 8, the writer's form",
         kTektronixExtended,
         "%12645800001234AABB\r\n",
         "",
         "",
         {{0x1234, {0xAA, 0xBB}}},
         0x1234,
         0x1235},
        {"extended: N = 4",
         kTektronixExtended,
         "%0E64C41234AABB\n",
         "",
         "",
         {{0x1234, {0xAA, 0xBB}}},
         0x1234,
         0x1235},
        {"extended: six digits address the whole image",
         kTektronixExtended,
         "%0E630612345601\n",
         "",
         "",
         {{0x123456, {0x01}}},
         0x123456,
         0x123456},
        {"extended: address beyond the image",
         kTektronixExtended,
         "%1061180100000001\n",
         "Tektronics-hex-file address word not correct",
         "Tektronics-hex-file Adress-Wort nicht korrekt",
         {}},
        {"extended: types 8 and 3 ignored whatever their checksum",
         kTektronixExtended,
         "%1081000000000000\n%0E3001234AABB\n%0E64C41234AABB\n",
         "",
         "",
         {{0x1234, {0xAA, 0xBB}}},
         0x1234,
         0x1235},
        {"extended: checksum wrong",
         kTektronixExtended,
         "%0E64D41234AABB\n",
         "Tektronics-hex-file Check sum not correct",
         "Tektronics-hex-file Prüfsumme nicht korrekt ",
         {}},
        {"extended: last character not a digit",
         kTektronixExtended,
         "%0E64C41234AABB \n",
         "Tektronics-hex-file Check sum not correct",
         "Tektronics-hex-file Prüfsumme nicht korrekt ",
         {}},
        {"extended: a non-digit inside counts 0",
         kTektronixExtended,
         "%0E64C41234AABB!0\n",
         "",
         "",
         {{0x1234, {0xAA, 0xBB}}},
         0x1234,
         0x1235},
        {"extended: length not hexadecimal",
         kTektronixExtended,
         "%0X64C41234AABB\n",
         "Tektronics-hex-file count byte not correct",
         "Tektronics-hex-file Zähler-Byte nicht korrekt",
         {}},
        {"extended: no address digits",
         kTektronixExtended,
         "%0E64C40\n",
         "Tektronics-hex-file address word not correct",
         "Tektronics-hex-file Adress-Wort nicht korrekt",
         {}},
        {"extended: length longer than the line",
         kTektronixExtended,
         "%2064041234AABB\n",
         "Tektronics-hex-file data byte not correct",
         "Tektronics-hex-file Fehler in Daten-Byte",
         {}},
        {"extended: data byte not hexadecimal after good ones",
         kTektronixExtended,
         "%1462B401001122G34455\n",
         "Tektronics-hex-file data byte not correct",
         "Tektronics-hex-file Fehler in Daten-Byte",
         {{0x100, {0xFF, 0xFF}}}},
        {"extended: zero length skipped", kTektronixExtended, "%0069999\n", "", "", {}},
        {"empty file", kTektronixExtended, "", "", "", {}},
    };
    return cases;
}

// The parameter goes unchanged to load as its last argument.
class TektronixReader : public ::testing::TestWithParam<std::size_t> {};

TEST_P(TektronixReader, LoadsOrReportsExactly) {
    for (const ReaderCase& c : readerCases()) {
        // Names the failing case in the output, since every case runs inside one test.
        SCOPED_TRACE(c.name);
        for (Language lang : {Language::English, Language::German}) {
            // A fresh job per case and language, so nothing stored by one load can satisfy the
            // next one's checks.
            auto s = newFileJob(lang);
            EXPECT_EQ(load(*s, c.type, c.text, GetParam()),
                      lang == Language::English ? c.english : c.german);
            // Checked in failing cases too: with the defaults, a rejected input must leave no
            // start address and an end address of 0.
            EXPECT_EQ(s->job.image.startAddress, c.start);
            EXPECT_EQ(s->job.image.endAddress, c.stop);
            for (const Stored& st : c.stored) {
                EXPECT_EQ(bytesAt(*s, st.adr, st.bytes.size()), st.bytes);
            }
        }
    }
}

// Runs every table case once with 1<<20 and once with 1 as load's last argument; both must give
// identical messages and images.
INSTANTIATE_TEST_SUITE_P(ReadSizes, TektronixReader, ::testing::Values(1 << 20, 1));

TEST(TektronixReaderLines, ExtendedDataCountDependsOnLengthNotLine) {
    // The length says 2 data bytes but the checksum is taken over the whole
    // line, the third byte included; only two are stored.
    auto s = newFileJob();
    // digits: 0,E,6,4,1,2,3,4,A,A,B,B,C,C -> 0+14+6+4+1+2+3+4+10+10+11+11+12+12 = 100 = 0x64.
    EXPECT_EQ(load(*s, kTektronixExtended, "%0E66441234AABBCC\n"), "");
    // 0x1234 plus two data bytes minus one; had the third byte CC been stored, the end would be
    // 0x1236.
    EXPECT_EQ(s->job.image.endAddress, 0x1235);
}

// The 33 bytes split into 32 at 0x100 and one at 0x120. The standard writer follows them with the
// /00000000 end record, while the extended writer emits no end record and writes eight address
// digits.
TEST(TektronixWriter, ThirtyThreeBytesAt0100) {
    auto s = newFileJob();
    put(*s, 0x100, std::vector<uint8_t>(33, 0x21));
    // The extended length field counts length, type, checksum, count digit, address and data
    // characters. That gives 2+1+2+1+8+64 = 78 = 0x4E for the first record and 2+1+2+1+8+2 = 16 =
    // 0x10 for the second.
    std::string data32;
    for (int i = 0; i < 32; ++i) {
        data32 += "21";
    }
    // Header 0+1+0+0+2+0 = 3; data 32 * (2+1) = 96 = 0x60.
    // Second: 0+1+2+0+0+1 = 4; data 3.
    EXPECT_EQ(emit(*s, kTektronixHex),
              "/0100200"
              "3" +
                  data32 + "60\r\n/012001042103\r\n/00000000\r\n");
    // LL 4E: 4+14+6+8+(1) = 33 + 96 = 129 = 0x81; LL 10: 1+0+6+8+1+2+0+3 = 21 = 0x15.
    EXPECT_EQ(emit(*s, kTektronixExtended),
              "%4E6818000001"
              "00" +
                  data32 +
                  "\r\n%106158000001202"
                  "1\r\n");
}

// Both writers refuse an empty image and an image whose stop address passes 0xFFFF, each with a
// message in the job's language.
TEST(TektronixWriter, RefusesAbove0xFFFF) {
    for (int32_t type : {kTektronixHex, kTektronixExtended}) {
        for (Language lang : {Language::English, Language::German}) {
            auto s = newFileJob(lang);
            std::string refusal;
            // Only the refusal message is checked here, not the returned text.
            emit(*s, type, &refusal);
            EXPECT_EQ(refusal, lang == Language::English ? "No data in memory buffer"
                                                         : "Keine Daten im Speicher vorhanden");
            // Two bytes at 0xFFFF end at 0x10000, one past the limit.
            put(*s, 0xFFFF, {1, 2});
            // The same refusal string is reused, so this check relies on emit overwriting it.
            EXPECT_EQ(emit(*s, type, &refusal), "");
            EXPECT_EQ(refusal, lang == Language::English
                                   ? "Stop address to high (max \"FFFF\" allowed)"
                                   : "Stopadresse ist zu hoch (max \"FFFF\" erlaubt)");
        }
    }
}

}  // namespace
}  // namespace zembo::test
