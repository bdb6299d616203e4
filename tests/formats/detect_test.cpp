#include <gtest/gtest.h>

#include <fstream>

#include "formats/detect.h"
#include "formats/rw_files.h"
#include "tests/support/temp_dir.h"

namespace zembo::test {
namespace {

using formats::detectFileType;

TEST(Detect, ContentDecides) {
    const std::pair<std::string, int32_t> cases[] = {
        {":0300300002337A1E\r\n", kIntelHex},
        {"; made by hand\n\n  :0300300002337A1E\n", kIntelHex},
        {std::string(kCryptMarker) + "\r\n\x90\x81\xA0\r\n", kIntelHex},
        // Not the marker: an ordinary line that starts with a hex digit.
        {std::string(kCryptMarker) + "X\r\n", kHexDump},
        {"S00600004844521B\r\nS2060100000304F1\r\n", kMotorolaS2},
        {"S1050010010ZE7\n", kMotorolaS1},
        {"S30600001234AB08\n", kMotorolaS3},
        {"S00600004844521B\nS9030000FC\n", kMotorolaS1},  // no data record: S1
        {"/0100030401020306\r\n/00000000\r\n", kTektronixHex},
        {"%0E64C41234AABB\r\n", kTektronixExtended},
        {"000010    41 42 \r\n", kHexDump},
        {"  ab cd\n", kHexDump},
        {"$ comment\n0100 41\n", kHexDump},
        {"hello world\n", kBinary},
        {"", kBinary},
        {std::string(":03\0", 4), kBinary},
        {"\x7F", kBinary},
        {std::string("\x7F"
                     "ELF\x01\x01\x01\0",
                     8),
         kElf},
        // The magic alone decides, before the scramble marker and the text rules.
        {"\x7F"
         "ELF:0300300002337A1E\r\n",
         kElf},
        {"\x7F"
         "EL",
         kBinary},
        {" \x7F"
         "ELF",
         kBinary},
    };
    for (const auto& [text, type] : cases) {
        EXPECT_EQ(detectFileType(text), type) << text;
    }
}

TEST(Detect, TypeNames) {
    const char* names[] = {"bin",     "hexdump", "intel", "intel-ext", "tek",
                           "tek-ext", "s1",      "s2",    "s3",        "elf"};
    for (int32_t t = 0; t <= 9; ++t) {
        EXPECT_EQ(formats::parseTypeName(names[t]), t);
        EXPECT_EQ(formats::parseTypeName(std::to_string(t)), t);
        EXPECT_EQ(formats::shortTypeName(t), names[t]);
        // ELF files are read, never written.
        EXPECT_EQ(formats::parseSaveTypeName(names[t]),
                  t == kElf ? std::nullopt : std::optional<int32_t>(t));
    }
    for (const char* bad : {"10", "-1", "", "Intel", "s4", "08", "ELF"}) {
        EXPECT_FALSE(formats::parseTypeName(bad)) << bad;
    }
}

// The window's open command: an ELF file whatever type the menu says, and
// the content's type for another file while the menu says ELF.
TEST(Detect, TypeForOpening) {
    zembo::testing::TempDir dir;
    const std::string elf = dir.file("app.elf");
    const std::string hex = dir.file("app.hex");
    std::ofstream(elf, std::ios::binary) << std::string(
        "\x7F"
        "ELF\x01\x01\x01\0",
        8);
    std::ofstream(hex) << ":0300300002337A1E\r\n";
    const struct {
        std::string file;
        int32_t chosen;
        int32_t opened;
    } cases[] = {
        {elf, kIntelHex, kElf},
        {elf, kElf, kElf},
        {hex, kElf, kIntelHex},
        {hex, kMotorolaS1, kMotorolaS1},
        {dir.file("gone"), kElf, kBinary},
        {dir.file("gone"), kTektronixHex, kTektronixHex},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formats::typeForOpening(c.file, c.chosen), c.opened) << c.file << " " << c.chosen;
    }
}

}  // namespace
}  // namespace zembo::test
