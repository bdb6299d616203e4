// Our readers and writers against an independent implementation: srec_cat
// of the srecord package writes files that our readers must load to the
// same bytes, and reads our writers' files to the same bytes.
//
// Where srec_cat's dialect differs from ours:
// - Intel HEX: srec_cat writes extended linear address records (type 04)
//   and 32-byte records that may run across a 64 KiB boundary without a new
//   04 record; our reader does not wrap a record's offset, so it reads them
//   as meant. It may add a type 05 start record, which our reader ignores.
//   We write fixed segment records (type 02) for AVR-sized images.
// - Motorola: srec_cat writes an S0 header with text, an S5 count record
//   and S7/S8/S9 ends; our reader ignores them. Our "S001FE" header has no
//   address field; srec_cat accepts it.
// - Tektronix extended: srec_cat writes N = 8 address digits like us, and a
//   type 8 end record only with a start address; ours writes none, which
//   srec_cat reports as a warning and accepts.
// - Binary: srec_cat's binary output begins at address 0 and fills gaps
//   with 0x00, and our binary reader loads from 0; so the expected image
//   holds 0x00 in the gaps and starts at 0. Our writers fill gaps with the
//   image's fill byte 0xFF, so srec_cat sees one run from start to stop.

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "format_test_util.h"

namespace zembo::test {
namespace {

#ifdef ZEMBO_SREC_CAT
const std::string kSrecCat = ZEMBO_SREC_CAT;
#else
const std::string kSrecCat;
#endif

bool haveSrecCat() {
    return !kSrecCat.empty() && std::filesystem::exists(kSrecCat);
}

struct Piece {
    int32_t start;
    int32_t length;
};

struct Layout {
    const char* name;
    std::vector<Piece> runs;
    bool below64k() const { return runs.back().start + runs.back().length - 1 <= 0xFFFF; }
};

const std::vector<Layout>& layouts() {
    static const std::vector<Layout> l = {
        {"one byte at 0", {{0, 1}}},
        {"odd start, odd length", {{0x123, 77}}},
        {"gaps inside 64 KiB", {{1, 3}, {0x100, 0x100}, {0xFFF0, 16}}},
        {"across 64 KiB with gaps", {{0xFFF3, 0x30}, {0x10100, 5}}},
        {"across 1 MiB", {{0xFFFF0, 0x31}}},
        {"large at an odd place", {{0x12345, 200000}}},
        {"top of the image", {{0xFFFEF3, 0x10D}}},
    };
    return l;
}

struct Dialect {
    const char* name;
    const char* srecOut;  // srec_cat's options to write the format
    const char* srecIn;   // and to read it
    int32_t ourType;
    bool only64k;       // the format holds 16-bit addresses only
    bool ourWriter64k;  // our writer refuses images beyond 0xFFFF
};

const Dialect kDialects[] = {
    {"intel", "-intel", "-intel", kIntelHex, false, false},
    {"s19", "-motorola -address-length=2", "-motorola", kMotorolaS1, true, true},
    {"s28", "-motorola -address-length=3", "-motorola", kMotorolaS2, false, false},
    {"s37", "-motorola -address-length=4", "-motorola", kMotorolaS3, false, false},
    {"tek", "-tektronix", "-tektronix", kTektronixHex, true, true},
    {"tek-ext", "-tektronix-extended", "-tektronix-extended", kTektronixExtended, false, true},
    {"binary", "-binary", "-binary", kBinary, false, false},
};

std::string hex(int64_t v) {
    std::ostringstream o;
    o << "0x" << std::hex << v;
    return o.str();
}

class SrecCatOracle : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!haveSrecCat()) {
            GTEST_SKIP() << "srec_cat is not installed";
        }
    }

    // Runs srec_cat; its messages go to a file that a failure shows.
    ::testing::AssertionResult srecCat(const std::string& args) {
        const std::string err = dir.file("srec_cat.err");
        const std::string cmd = kSrecCat + " " + args + " 2>" + err;
        const int rc = std::system(cmd.c_str());
        if (rc != 0) {
            return ::testing::AssertionFailure() << cmd << "\n" << readFile(err);
        }
        return ::testing::AssertionSuccess();
    }

    TempDir dir;
};

TEST_F(SrecCatOracle, OurReadersLoadSrecCatFiles) {
    for (const Layout& layout : layouts()) {
        // The runs as binary pieces and the image they should make.
        auto expected = newFileJob();
        std::string inputs;
        uint32_t seed = 100;
        for (std::size_t i = 0; i < layout.runs.size(); ++i) {
            const Piece& r = layout.runs[i];
            const std::vector<uint8_t> bytes =
                randomBytes(static_cast<std::size_t>(r.length), seed++);
            put(*expected, r.start, bytes);
            const std::string piece = dir.file("piece" + std::to_string(i) + ".bin");
            writeFile(piece, std::string(bytes.begin(), bytes.end()));
            inputs += " " + piece + " -binary -offset " + hex(r.start);
        }
        for (const Dialect& d : kDialects) {
            if (d.only64k && !layout.below64k()) {
                continue;
            }
            SCOPED_TRACE(std::string(layout.name) + " as " + d.name);
            const std::string file = dir.file(std::string("by-srec-cat.") + d.name);
            ASSERT_TRUE(srecCat(inputs + " -o " + file + " " + d.srecOut));
            auto ours = newFileJob();
            const std::string r =
                loadImageFile(ours->job, ours->settings.language, file, d.ourType);
            if (d.ourType == kBinary) {
                // Our binary reader stops after the image's 16 MiB.
                const Piece& last = layout.runs.back();
                const int32_t end =
                    std::min(last.start + last.length, MemoryImage::kLastAddress + 1);
                auto zeroFilled = newFileJob();
                put(*zeroFilled, 0, std::vector<uint8_t>(static_cast<std::size_t>(end), 0));
                for (const Piece& run : layout.runs) {
                    const int32_t n = std::min(run.length, end - run.start);
                    put(*zeroFilled, run.start,
                        bytesAt(*expected, run.start, static_cast<std::size_t>(n)));
                }
                EXPECT_TRUE(sameImage(zeroFilled->job.image, ours->job.image));
            } else {
                EXPECT_TRUE(sameImage(expected->job.image, ours->job.image));
            }
            if (ours->job.image.startAddress < ours->job.image.endAddress) {
                EXPECT_EQ(r, "");
            }
        }
    }
}

TEST_F(SrecCatOracle, SrecCatReadsOurFiles) {
    for (const Layout& layout : layouts()) {
        auto image = newFileJob();
        uint32_t seed = 200;
        for (const Piece& r : layout.runs) {
            put(*image, r.start, randomBytes(static_cast<std::size_t>(r.length), seed++));
        }
        const int32_t start = image->job.image.startAddress;
        const int32_t stop = image->job.image.endAddress;
        const std::vector<uint8_t> span =
            bytesAt(*image, start, static_cast<std::size_t>(stop - start + 1));
        for (const Dialect& d : kDialects) {
            if (d.ourWriter64k && !layout.below64k()) {
                continue;
            }
            SCOPED_TRACE(std::string(layout.name) + " as " + d.name);
            const std::string file = dir.file(std::string("ours.") + d.name);
            ASSERT_EQ(saveImageFile(image->job, image->settings.language, file, d.ourType), "");
            const std::string back = dir.file("back.bin");
            // Our binary file starts with the byte at the start address.
            const std::string shift = d.ourType == kBinary || start == 0
                                          ? ""
                                          : " -offset " + std::string("-") + hex(start);
            ASSERT_TRUE(srecCat(file + " " + d.srecIn + shift + " -o " + back + " -binary"));
            const std::string got = readFile(back);
            EXPECT_EQ(got, std::string(span.begin(), span.end()));
        }
    }
}

}  // namespace
}  // namespace zembo::test
