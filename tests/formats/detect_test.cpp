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
        {":0300300002337A1E\r\n", INTSTHEX},
        {"; made by hand\n\n  :0300300002337A1E\n", INTSTHEX},
        {std::string(CRYPT_MARKER) + "\r\n\x90\x81\xA0\r\n", INTSTHEX},
        // Not the marker: an ordinary line that starts with a hex digit.
        {std::string(CRYPT_MARKER) + "X\r\n", HEXFILE},
        {"S00600004844521B\r\nS2060100000304F1\r\n", MOTS2},
        {"S1050010010ZE7\n", MOTS1},
        {"S30600001234AB08\n", MOTS3},
        {"S00600004844521B\nS9030000FC\n", MOTS1},  // no data record: S1
        {"/0100030401020306\r\n/00000000\r\n", TEKTHEX},
        {"%0E64C41234AABB\r\n", TEKTEXHEX},
        {"000010    41 42 \r\n", HEXFILE},
        {"  ab cd\n", HEXFILE},
        {"$ comment\n0100 41\n", HEXFILE},
        {"hello world\n", BINFILE},
        {"", BINFILE},
        {std::string(":03\0", 4), BINFILE},
        {"\x7F", BINFILE},
        {std::string("\x7F"
                     "ELF\x01\x01\x01\0",
                     8),
         ELFFILE},
        // The magic alone decides, before the scramble marker and the text rules.
        {"\x7F"
         "ELF:0300300002337A1E\r\n",
         ELFFILE},
        {"\x7F"
         "EL",
         BINFILE},
        {" \x7F"
         "ELF",
         BINFILE},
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
                  t == ELFFILE ? std::nullopt : std::optional<int32_t>(t));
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
        {elf, INTSTHEX, ELFFILE},
        {elf, ELFFILE, ELFFILE},
        {hex, ELFFILE, INTSTHEX},
        {hex, MOTS1, MOTS1},
        {dir.file("gone"), ELFFILE, BINFILE},
        {dir.file("gone"), TEKTHEX, TEKTHEX},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formats::typeForOpening(c.file, c.chosen), c.opened) << c.file << " " << c.chosen;
    }
}

}  // namespace
}  // namespace zembo::test
