/*
 * Checks the Motorola S-record reader and writer through the shared test helpers. A table of cases
 * is loaded through every Motorola type code, in both languages and at two read steps. Each case
 * gives a file text, the result text expected in each language, and the bytes and marks the image
 * should then hold. A trickling source checks a read failure. The writer tests compare the exact
 * emitted text, checksums included, and the texts with which the writer refuses an empty image or
 * one beyond a kind's address range.
 */
#include <gtest/gtest.h>

#include "format_test_util.h"

namespace zembo::test {
namespace {

// One run of bytes that the image must hold at adr after a successful load.
struct Stored {
    int32_t adr;
    std::vector<uint8_t> bytes;
};

// One reader input. english and german are the expected result texts, empty when the load
// succeeds. The error cases keep the default start and stop, so they expect the marks of an empty
// image, with nothing of an earlier good record kept.
struct ReaderCase {
    const char* name;
    std::string text;
    std::string english;
    std::string german;
    std::vector<Stored> stored;
    int32_t start = MemoryImage::kNoAddress;
    int32_t stop = 0;
};

// The count covers address, data and checksum, and the checksum is the ones' complement of the
// byte sum: 05 + 00 + 10 + 01 + 02 = 0x18 gives E7. The record stores 1 and 2 at 0x10.
const char* const kS1At10 = "S10500100102E7";
// Count 06 covers a 3-byte address, two data bytes and the checksum; the record stores 3 and 4 at
// 0x10000.
const char* const kS2At10000 = "S2060100000304F1";
// A 4-byte address storing 5 and 6 at 0x200000, which makes the stop mark 0x200001 in the first
// case.
const char* const kS3At200000 = "S307002000000506CD";

const std::vector<ReaderCase>& readerCases() {
    // Built once on the first call and shared by both instantiations. In the top-of-the-image case
    // 0x20 data bytes start at 0xFFFFF0; only 16 fit up to 0xFFFFFF, so the rest is dropped
    // without an error. In the NUL case the explicit length 15 keeps the embedded NUL, which falls
    // on the first address digit. A count of FF runs past the line's end, so that case fails on a
    // data byte before any checksum is compared.
    static const std::vector<ReaderCase> cases = {
        {"S1, S2 and S3 mixed",
         std::string("S00600004844521B\r\n") + kS1At10 + "\r\n" + kS2At10000 + "\r\n\r\n" +
             kS3At200000 + "\r\nS5030003F9\r\nS9030000FC\r\n",
         "",
         "",
         {{0x10, {1, 2}}, {0x10000, {3, 4}}, {0x200000, {5, 6}}},
         0x10,
         0x200001},
        {"other kinds and lower case ignored whatever they hold",
         std::string("S0zz\nS5!!\nS7..\nS8--\nS9\ns10500100102E7\nS\n") + kS1At10 + "\n",
         "",
         "",
         {{0x10, {1, 2}}},
         0x10,
         0x11},
        {"record without data skipped unchecked",
         std::string("S1030000FF\n") + kS1At10 + "\n",
         "",
         "",
         {{0x10, {1, 2}}},
         0x10,
         0x11},
        {"CR-only line ends",
         std::string(kS1At10) + "\r" + kS2At10000 + "\r",
         "",
         "",
         {{0x10, {1, 2}}, {0x10000, {3, 4}}},
         0x10,
         0x10001},
        {"top of the image: the rest is dropped",
         "S224FFFFF0000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1FFD\n",
         "",
         "",
         {{0xFFFFF0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}}},
         0xFFFFF0,
         0xFFFFFF},
        {"S3 address beyond the image",
         "S3060100000001F7\n",
         "Motorola-hex-file address to big (max 512000) !!!",
         "Motorola-hex-file Adresse zu groß (max 512000) !!!",
         {}},
        {"S3 address with its top bit set",
         "S306800000000178\n",
         "Motorola-hex-file address to big (max 512000) !!!",
         "Motorola-hex-file Adresse zu groß (max 512000) !!!",
         {}},
        {"count not hexadecimal",
         "S1G500100102E7\n",
         "Motorola count byte not correct",
         "Motorola Zählerbyte nicht korrekt",
         {}},
        {"count cut short",
         "S1",
         "Motorola count byte not correct",
         "Motorola Zählerbyte nicht korrekt",
         {}},
        {"address not hexadecimal",
         "S10500X00102E7\n",
         "Motorola-hex-file address word not correct",
         "Motorola-hex-file Adress-Wort nicht korrekt",
         {}},
        {"data byte not hexadecimal",
         "S1050010010ZE7\n",
         "Motorola-hex-file data byte not correct",
         "Motorola-hex-file Daten-Byte nicht korrekt",
         {}},
        {"checksum wrong",
         std::string(kS1At10) + "\nS10500100102E8\n",
         "Motorola-hex-file check sum not correct",
         "Motorola-hex-file Fehler in Prüfsumme ",
         {}},
        {"checksum missing",
         "S10500100102\n",
         "Motorola-hex-file check sum not correct",
         "Motorola-hex-file Fehler in Prüfsumme ",
         {}},
        {"count longer than the line",
         "S1FF00100102E7\n",
         "Motorola-hex-file data byte not correct",
         "Motorola-hex-file Daten-Byte nicht korrekt",
         {}},
        {"NUL inside a record",
         std::string("S105\0"
                     "0100102E7\n",
                     15),
         "Motorola-hex-file address word not correct",
         "Motorola-hex-file Adress-Wort nicht korrekt",
         {}},
        {"empty file", "", "", "", {}},
    };
    return cases;
}

// The parameter is the read step handed to load: 1 << 20 takes each text in one read, while 1
// makes every record arrive split into single bytes.
class MotorolaReader : public ::testing::TestWithParam<std::size_t> {};

TEST_P(MotorolaReader, LoadsOrReportsExactly) {
    for (const ReaderCase& c : readerCases()) {
        SCOPED_TRACE(c.name);
        for (Language lang : {Language::English, Language::German}) {
            // One job serves all three type codes, so the marks checked after each load must not
            // carry anything over from the load before.
            auto s = newFileJob(lang);
            // Every Motorola code reads every record kind.
            for (int32_t type : {kMotorolaS1, kMotorolaS2, kMotorolaS3}) {
                EXPECT_EQ(load(*s, type, c.text, GetParam()),
                          lang == Language::English ? c.english : c.german);
                EXPECT_EQ(s->job.image.startAddress, c.start);
                EXPECT_EQ(s->job.image.endAddress, c.stop);
                for (const Stored& st : c.stored) {
                    EXPECT_EQ(bytesAt(*s, st.adr, st.bytes.size()), st.bytes);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ReadSizes, MotorolaReader, ::testing::Values(1 << 20, 1));

// The source fails partway, as the expected text shows. The first, complete record must then not
// survive either, so its address reads back as the fill byte 0xFF.
TEST(MotorolaReaderLines, ReadErrorClearsTheImage) {
    auto s = newFileJob(Language::German);
    TrickleSource in(std::string(kS1At10) + "\n" + kS1At10 + "\n", 4, 20);
    EXPECT_EQ(formats::readMotorola(s->job.image, s->settings.language, in), "File read error");
    EXPECT_FALSE(s->job.image.hasData());
    EXPECT_EQ(s->job.image.byteAt(0x10), 0xFF);
}

// 33 bytes need two S2 records between the S0 header and the S9 end: 32 bytes from address 0, then
// the 33rd byte at 0x20.
TEST(MotorolaWriter, ThirtyThreeBytesAsS2) {
    auto s = newFileJob();
    put(*s, 0, std::vector<uint8_t>(33, 0x11));
    // The 64 hex digits of the first record's 32 data bytes.
    const std::string data32 = [] {
        std::string d;
        for (int i = 0; i < 32; ++i) {
            d += "11";
        }
        return d;
    }();
    // 0x24 + 32 * 0x11 = 0x244 -> 0xFF - 0x44 = 0xBB; 0x05 + 0x20 + 0x11 = 0x36 -> 0xC9.
    EXPECT_EQ(emit(*s, kMotorolaS2),
              "S001FE\r\nS224000000" + data32 + "BB\r\nS205000020" + "11C9\r\n" + "S9030000FC\r\n");
}

// One byte at 0x1234 in each kind. The address takes 4, 6 and 8 digits and the count grows from 04
// to 06, so each checksum drops by one: 04 + 12 + 34 + AB = 0xF5 gives 0A, then 09, then 08.
TEST(MotorolaWriter, AddressFieldsOfTheThreeKinds) {
    auto s = newFileJob();
    put(*s, 0x1234, {0xAB});
    EXPECT_EQ(emit(*s, kMotorolaS1), "S001FE\r\nS1041234AB0A\r\nS9030000FC\r\n");
    EXPECT_EQ(emit(*s, kMotorolaS2), "S001FE\r\nS205001234AB09\r\nS9030000FC\r\n");
    EXPECT_EQ(emit(*s, kMotorolaS3), "S001FE\r\nS30600001234AB08\r\nS9030000FC\r\n");
}

// An empty image is refused by every kind. Bytes at 0xFFFF and 0x10000 exceed only S1's 16-bit
// range.
TEST(MotorolaWriter, Refusals) {
    for (Language lang : {Language::English, Language::German}) {
        auto s = newFileJob(lang);
        std::string refusal;
        EXPECT_EQ(emit(*s, kMotorolaS3, &refusal), "");
        EXPECT_EQ(refusal, lang == Language::English ? "No data in memory buffer"
                                                     : "Keine Daten im Speicher vorhanden");
        put(*s, 0xFFFF, {1, 2});
        EXPECT_EQ(emit(*s, kMotorolaS1, &refusal), "");
        EXPECT_EQ(refusal, lang == Language::English
                               ? "Stop address to high (max \"FFFF\" allowed)"
                               : "Stopadresse ist zu hoch (max \"FFFF\" erlaubt)");
        // S2 reaches 0x10000, and a successful emit sets the refusal back to empty instead of
        // keeping the previous message.
        EXPECT_NE(emit(*s, kMotorolaS2, &refusal), "");
        EXPECT_EQ(refusal, "");
    }
}

}  // namespace
}  // namespace zembo::test
