// The file-type table: every caller reads its rows, so a row that pairs the
// wrong reader and writer, or repeats a name, breaks a load, a save, the
// command line or the menu at once.

#include "formats/file_types.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/formats/format_test_util.h"

namespace zembo::test {
namespace {

TEST(FileTypes, CodesAndNamesAreUnique) {
    std::set<int32_t> codes;
    std::set<std::string> names;
    for (const formats::FileType& t : formats::fileTypes()) {
        EXPECT_TRUE(codes.insert(t.code).second) << t.cliName;
        EXPECT_TRUE(names.insert(t.cliName).second) << t.cliName;
        EXPECT_TRUE(names.insert(t.menuEntry).second) << t.menuEntry;
        EXPECT_EQ(formats::fileType(t.code), &t);
    }
    EXPECT_EQ(formats::fileType(10), nullptr);
    EXPECT_EQ(formats::fileType(-1), nullptr);
}

// What the command line's help says the --type, --from and --to options take.
TEST(FileTypes, CommandLineNamesText) {
    EXPECT_EQ(formats::typeNamesText(false),
              "0..9 or bin, hexdump, intel, intel-ext, tek, tek-ext, s1, s2, s3, elf");
    EXPECT_EQ(formats::typeNamesText(true),
              "0..8 or bin, hexdump, intel, intel-ext, tek, tek-ext, s1, s2, s3");
    EXPECT_EQ(formats::readOnlyTypeNames(), "elf");
}

// Each writable type reads back what its writer wrote, so a row's reader and
// writer belong together; a read-only type refuses to write.
TEST(FileTypes, EveryWriterIsReadBackByItsReader) {
    for (const formats::FileType& t : formats::fileTypes()) {
        SCOPED_TRACE(t.cliName);
        auto s = newFileJob();
        for (int32_t a = 0x100; a < 0x180; ++a) {
            s->job.image.writeByte(a, (a * 7) & 0xFF);
        }
        std::string refusal;
        const std::string text = emit(*s, t.code, &refusal);
        if (!formats::writable(t)) {
            EXPECT_FALSE(refusal.empty());
            EXPECT_TRUE(text.empty());
            continue;
        }
        ASSERT_EQ(refusal, "");
        auto back = newFileJob();
        ASSERT_EQ(load(*back, t.code, text), "");
        // A binary file holds no addresses: it is read from 0.
        const int32_t shift = t.code == kBinary ? 0x100 : 0;
        for (int32_t a = 0x100; a < 0x180; ++a) {
            ASSERT_EQ(back->job.image.byteAt(a - shift), (a * 7) & 0xFF) << a;
        }
    }
}

}  // namespace
}  // namespace zembo::test
