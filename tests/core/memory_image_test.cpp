#include "core/memory_image.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "core/signature_block.h"

namespace zembo {
namespace {

class MemoryImageTest : public ::testing::Test {
  protected:
    // One image for the whole suite: allocating 16 MiB per test is wasted
    // time, and every test starts from initialize anyway.
    static void SetUpTestSuite() { shared_ = std::make_unique<MemoryImage>(); }
    static void TearDownTestSuite() { shared_.reset(); }

    void SetUp() override {
        m().initialize();
        // findDataInfo keeps some values across calls; start them from the
        // program-start values.
        m().signatureType = 0;
        m().mainVersion = 0;
        m().dataInfo.clear();
        m().fileInfo.clear();
        m().signatureAddress = 0;
    }

    static MemoryImage& m() { return *shared_; }

    static void put(int32_t adr, const std::vector<int>& bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            m().writeByte(adr + static_cast<int32_t>(i), bytes[i]);
        }
    }
    static void putText(int32_t adr, const std::string& s) {
        for (std::size_t i = 0; i < s.size(); ++i) {
            m().writeByte(adr + static_cast<int32_t>(i), static_cast<uint8_t>(s[i]));
        }
    }

    // A type-7 block at `a` with its six dynamic bytes before it.
    static void putType7(int32_t a, int major, int minor, const std::string& title, int baud = 2,
                         int pageLen = 8) {
        SignatureBlock b;
        b.type = 7;
        b.dynamic = true;
        b.eraseTime = 11;
        b.pageProgramTime = 12;
        b.pageLength = pageLen;
        b.baudRate = baud;
        b.versionMinor = minor;
        b.deviceType = 42;
        b.version = major;
        b.processor = 34;
        b.fuseLow = 0xE2;
        b.fuseHigh = 0xD9;
        b.fuseExtended = 0xFD;
        b.title = title;
        const EncodedSignatureBlock e = encodeSignatureBlock(b, 3);
        put(a - static_cast<int32_t>(e.magicAt), std::vector<int>(e.bytes.begin(), e.bytes.end()));
    }

    static std::unique_ptr<MemoryImage> shared_;
};

std::unique_ptr<MemoryImage> MemoryImageTest::shared_;

TEST_F(MemoryImageTest, FreshImageIsEmptyAndFindsNothing) {
    EXPECT_EQ(m().startAddress, 2147483647);
    EXPECT_EQ(m().endAddress, 0);
    EXPECT_EQ(m().firstDataAddress, 2147483647);
    EXPECT_FALSE(m().hasData());
    for (int32_t a : {0, 1, 0x7FFF, 0xFFFFFF}) {
        EXPECT_EQ(m().byteAt(a), 0xFF) << a;
    }
    m().findDataInfo();
    EXPECT_EQ(m().dataInfo, "");
    EXPECT_EQ(m().signatureType, 0);
    EXPECT_EQ(m().signatureProcessor, -1);
}

TEST_F(MemoryImageTest, WriteByteMovesMarksAndFirstDataOnlyForNonFill) {
    m().writeByte(100, 0xFF);
    EXPECT_EQ(m().startAddress, 100);
    EXPECT_EQ(m().endAddress, 100);
    EXPECT_EQ(m().firstDataAddress, 2147483647);
    m().writeByte(100, 0x00);
    EXPECT_EQ(m().firstDataAddress, 100);
    EXPECT_EQ(m().byteAt(100), 0);
}

TEST_F(MemoryImageTest, OutOfRangeAddressesAndValues) {
    for (int32_t adr : {-1, 16777216, 2147483647}) {
        m().writeByte(adr, 0);
        EXPECT_EQ(m().startAddress, 2147483647) << adr;
        EXPECT_EQ(m().endAddress, 0) << adr;
        int32_t b = 7;
        m().readByte(adr, b);
        EXPECT_EQ(b, 0) << adr;
    }
    // A value outside a byte moves the marks but stores nothing.
    for (int32_t value : {256, -1}) {
        m().writeByte(10, value);
        EXPECT_EQ(m().startAddress, 10);
        EXPECT_EQ(m().endAddress, 10);
        EXPECT_EQ(m().byteAt(10), 0xFF);
        EXPECT_EQ(m().firstDataAddress, 2147483647);
    }
    m().writeByte(0xFFFFFF, 1);
    EXPECT_EQ(m().endAddress, 0xFFFFFF);
    EXPECT_EQ(m().byteAt(0xFFFFFF), 1);
}

TEST_F(MemoryImageTest, ClearRespectsFlagAndKeepsSomeDataInfo) {
    putType7(0x100, 2, 3, "ABC");
    m().findDataInfo();
    ASSERT_EQ(m().signatureType, 7);

    m().clearBeforeLoad = false;
    m().clear();
    EXPECT_EQ(m().byteAt(0x100), 0xA5);
    EXPECT_EQ(m().startAddress, 0xF8);
    EXPECT_EQ(m().signatureProcessor, 34);

    m().clearBeforeLoad = true;
    m().clear();
    EXPECT_EQ(m().byteAt(0x100), 0xFF);
    EXPECT_EQ(m().startAddress, 2147483647);
    EXPECT_EQ(m().endAddress, 0);
    EXPECT_EQ(m().signatureProcessor, 0);
    EXPECT_EQ(m().appMinVersion, 0);
    // These survive a clear.
    EXPECT_EQ(m().signatureType, 7);
    EXPECT_EQ(m().mainVersion, 2);
    EXPECT_EQ(m().signatureAddress, 0x100);
    EXPECT_EQ(m().fileInfo, "ABC                 ");
    EXPECT_NE(m().dataInfo, "");
}

TEST_F(MemoryImageTest, ClearForgetsEverythingWrittenBefore) {
    // Data far apart, then a clear, then data in between: every address the
    // second image did not write reads as the fill byte, in single reads and
    // in bulk views alike.
    m().writeByte(5, 1);
    m().writeByte(0x800000, 2);
    m().writeByte(0xFFFFFF, 3);
    m().clear();
    for (int32_t a : {5, 0x800000, 0xFFFFFF}) {
        EXPECT_EQ(m().byteAt(a), 0xFF) << a;
    }
    m().writeByte(0x400000, 4);
    m().writeByte(0x400010, 5);
    const uint8_t* view = m().bytes(0, MemoryImage::kLastAddress);
    EXPECT_EQ(view[5], 0xFF);
    EXPECT_EQ(view[0x400000], 4);
    EXPECT_EQ(view[0x400008], 0xFF);
    EXPECT_EQ(view[0x400010], 5);
    EXPECT_EQ(view[0x800000], 0xFF);
    EXPECT_EQ(view[0xFFFFFF], 0xFF);

    // A marker left behind by the first image is not found after the clear.
    m().clear();
    put(0x100, {0xA5, 0xAA, 0x55, 9});
    m().clear();
    put(0x10, {0, 1, 2, 3});
    m().writeByte(0x200, 0);
    m().findDataInfo();
    EXPECT_EQ(m().appVersion, -1);
}

TEST_F(MemoryImageTest, Type7DynamicBlock) {
    put(0, {0x0C, 0x94});
    putType7(0x200, 2, 3, "ABC", 4, 16);
    m().findDataInfo();
    EXPECT_EQ(m().signatureType, 7);
    EXPECT_EQ(m().signatureAddress, 0x200);
    EXPECT_EQ(m().dataInfo, "ABC  <Vers.: 2.3 >");
    EXPECT_EQ(m().fileInfo, "ABC                 ");
    EXPECT_EQ(m().signatureProcessor, 34);
    EXPECT_EQ(m().appCpuId, 34);
    EXPECT_EQ(m().signatureFuseLow, 0xE2);
    EXPECT_EQ(m().signatureFuseHigh, 0xD9);
    EXPECT_EQ(m().signatureFuseExtended, 0xFD);
    EXPECT_EQ(m().appVersion, 2);
    EXPECT_EQ(m().mainVersion, 2);
    EXPECT_EQ(m().deviceType, 42);
    EXPECT_EQ(m().appMinVersion, 3);
    EXPECT_EQ(m().appBaudRate, 4);
    EXPECT_EQ(m().appPageLength, 16);
    EXPECT_EQ(m().appPageProgramTime, 12);
    EXPECT_EQ(m().appEraseTime, 11);
}

TEST_F(MemoryImageTest, Type7MinorZeroAndStaticBlock) {
    put(0, {0});
    // Version-minor, baud code and page length all 0: static, even with the
    // two times present in front of it.
    putType7(0x40, 2, 0, "ABC", 0, 0);
    m().findDataInfo();
    EXPECT_EQ(m().dataInfo, "ABC  <Vers.: 2 >");
    EXPECT_EQ(m().appPageProgramTime, 0);
    EXPECT_EQ(m().appEraseTime, 0);
    EXPECT_EQ(m().deviceType, 42);
}

TEST_F(MemoryImageTest, BlockAtFirstDataByteIsNotFoundOneFurtherIs) {
    put(0x10, {0xA5, 0x55, 0x05, 9});
    putText(0x14, "T");
    put(0x15, {0, 1, 2, 3});
    m().findDataInfo();
    EXPECT_EQ(m().signatureType, 0);
    EXPECT_EQ(m().dataInfo, "");

    m().initialize();
    put(0x10, {0x00, 0xA5, 0x55, 0x05, 9});
    putText(0x15, "T");
    put(0x16, {0, 1, 2, 3});
    m().findDataInfo();
    EXPECT_EQ(m().signatureType, 5);
    EXPECT_EQ(m().dataInfo, "T  <Vers.: 9 >");
    EXPECT_EQ(m().signatureProcessor, -1);
}

TEST_F(MemoryImageTest, Type6TitleOffsetDependsOnProcessorFamily) {
    struct Case {
        int processor;
        int titleOffset;
        int fuseHigh;
    };
    for (const Case c : {Case{5, 6, 0}, Case{20, 8, 0xD9}}) {
        SetUp();
        m().fileInfo = "old";
        put(0, {0});
        put(1, {0xA5, 0x55, 0x06, 7, c.processor, 0xE1, 0xD9, 0xFF});
        putText(1 + c.titleOffset, "Lamp");
        put(1 + c.titleOffset + 4, {0, 99, 0xFF, 0xFF});
        m().findDataInfo();
        EXPECT_EQ(m().signatureType, 6) << c.processor;
        EXPECT_EQ(m().dataInfo, "Lamp  <Vers.: 7 >") << c.processor;
        EXPECT_EQ(m().fileInfo, "Lamp                ");
        EXPECT_EQ(m().signatureProcessor, c.processor);
        EXPECT_EQ(m().signatureFuseLow, 0xE1);
        EXPECT_EQ(m().signatureFuseHigh, c.fuseHigh);
        EXPECT_EQ(m().appCpuId, 99);
        EXPECT_EQ(m().deviceType, 0);
    }
}

TEST_F(MemoryImageTest, Type5LeavesFileInfo) {
    m().fileInfo = "kept";
    put(0, {0, 0xA5, 0x55, 0x05, 1});
    putText(5, "X");
    put(6, {0, 0});
    m().findDataInfo();
    EXPECT_EQ(m().signatureType, 5);
    EXPECT_EQ(m().fileInfo, "kept");
}

TEST_F(MemoryImageTest, SearchEndingOnOtherBlockTypeClearsSigTyp) {
    m().signatureType = 7;
    // A5 55 at the last position tested (endAddress - 2), followed by 9.
    put(0, {0, 1, 2, 0xA5, 0x55, 0x09});
    m().findDataInfo();
    EXPECT_EQ(m().signatureType, 0);

    // Nothing there at all: signatureType keeps its value.
    m().initialize();
    m().signatureType = 6;
    put(0, {0, 1, 2, 3, 4, 5});
    m().findDataInfo();
    EXPECT_EQ(m().signatureType, 6);
}

TEST_F(MemoryImageTest, VersionMarkersOverrideBlock) {
    put(0, {0});
    putType7(0x40, 2, 3, "ABC");
    put(0x100, {0xA5, 0xAA, 0x56, 0, 0, 0, 77, 88});
    put(0x200, {0xA5, 0xAA, 0x55, 66});
    // A second marker of each kind: the first one wins.
    put(0x300, {0xA5, 0xAA, 0x56, 0, 0, 0, 1, 1, 0xA5, 0xAA, 0x55, 1});
    m().findDataInfo();
    EXPECT_EQ(m().signatureType, 7);
    EXPECT_EQ(m().mainVersion, 77);
    EXPECT_EQ(m().deviceType, 88);
    EXPECT_EQ(m().appVersion, 66);
}

TEST_F(MemoryImageTest, MarkerAtAddressZeroIsNeverTested) {
    put(0, {0xA5, 0xAA, 0x55, 66, 0, 0});
    m().findDataInfo();
    EXPECT_EQ(m().appVersion, -1);
}

TEST_F(MemoryImageTest, TitleEndsAtMemStopAndIsCut) {
    // No terminating zero: the title runs to endAddress.
    put(0, {0, 0xA5, 0x55, 0x05, 3});
    putText(5, "ABCDEF");
    m().findDataInfo();
    EXPECT_EQ(m().dataInfo, "ABCDE  <Vers.: 3 >");

    // A title longer than 255 characters is cut, and so is dataInfo.
    m().initialize();
    put(0, {0});
    putType7(0x10, 1, 0, std::string(400, 'x'));
    m().findDataInfo();
    EXPECT_EQ(m().dataInfo.size(), 255u);
    EXPECT_EQ(m().dataInfo, std::string(255, 'x'));
    EXPECT_EQ(m().fileInfo, std::string(20, 'x'));
}

TEST_F(MemoryImageTest, BlockAtTopOfImageReadsBeyondAsZero) {
    // Dynamic bytes before address 0 read as 0: a block near the start is
    // still found and reads as static.
    put(0, {0, 0xA5, 0x55, 0x07, 4, 20, 1, 2, 3, 'Z', 0});
    m().findDataInfo();
    EXPECT_EQ(m().signatureType, 7);
    EXPECT_EQ(m().deviceType, 0);
    EXPECT_EQ(m().dataInfo, "Z  <Vers.: 4 >");
}

TEST_F(MemoryImageTest, ImagesOfThreeBytesOrFewerHoldNoBlock) {
    // The search tests no position in them, so not even a whole block
    // header at the first byte counts.
    struct Case {
        int32_t at;
        std::vector<int> bytes;
    };
    const Case cases[] = {
        {0, {0xA5, 0x55, 0x07}},     {0, {0xA5, 0x55, 0x06}}, {0, {0xA5, 0x55, 0x05}},
        {0x100, {0xA5, 0x55, 0x07}}, {0, {0xA5, 0x55}},       {0, {0xA5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.at << " " << c.bytes.size() << " bytes, type "
                                          << (c.bytes.size() > 2 ? c.bytes[2] : -1));
        SetUp();
        m().signatureType = 3;
        put(c.at, c.bytes);
        m().findDataInfo();
        EXPECT_EQ(m().signatureType, 3);
        EXPECT_EQ(m().dataInfo, "");
        EXPECT_EQ(m().signatureProcessor, -1);
        EXPECT_EQ(m().signatureFuseLow, -1);
        EXPECT_EQ(m().appVersion, -1);
        EXPECT_EQ(m().signatureAddress, 0);
    }
}

TEST(MemoryImageMoves, LoadIntoScratchThenHandOver) {
    static_assert(std::is_nothrow_move_constructible_v<MemoryImage>);
    static_assert(std::is_nothrow_move_assignable_v<MemoryImage>);
    MemoryImage shown;
    shown.writeByte(0x500, 1);
    shown.findDataInfo();

    // The scratch image has another fill byte, data in two blocks far
    // apart and a block of its own.
    MemoryImage scratch;
    scratch.fillByte = 0x00;
    scratch.clear();
    scratch.writeByte(0, 0);
    for (int32_t a = 1; a < 8; ++a) {
        scratch.writeByte(a, 0);
    }
    const int block[] = {0xA5, 0x55, 0x07, 2, 34, 0xE2, 0xD9, 0xFD, 'N', 0};
    for (int i = 0; i < 10; ++i) {
        scratch.writeByte(8 + i, block[i]);
    }
    scratch.writeByte(0x300000, 0x42);
    scratch.findDataInfo();
    ASSERT_EQ(scratch.signatureType, 7);

    shown = std::move(scratch);
    EXPECT_EQ(shown.startAddress, 0);
    EXPECT_EQ(shown.endAddress, 0x300000);
    EXPECT_EQ(shown.firstDataAddress, 0);
    EXPECT_EQ(shown.fillByte, 0x00);
    EXPECT_EQ(shown.signatureType, 7);
    EXPECT_EQ(shown.dataInfo, "N  <Vers.: 2 >");
    EXPECT_EQ(shown.signatureProcessor, 34);
    EXPECT_EQ(shown.byteAt(8), 0xA5);
    EXPECT_EQ(shown.byteAt(0x300000), 0x42);
    // The fill byte travels with the buffer.
    EXPECT_EQ(shown.byteAt(0x500), 0x00);
    EXPECT_EQ(shown.byteAt(0x200000), 0x00);
    EXPECT_EQ(shown.byteAt(0xFFFFFF), 0x00);
    // The scratch image now holds what was shown.
    EXPECT_EQ(scratch.byteAt(0x500), 1);
    EXPECT_EQ(scratch.startAddress, 0x500);

    // An image moved from reads as a fresh one and takes new data.
    MemoryImage taken(std::move(shown));
    EXPECT_EQ(taken.byteAt(0x300000), 0x42);
    EXPECT_EQ(shown.startAddress, MemoryImage::kNoAddress);
    EXPECT_EQ(shown.endAddress, 0);
    EXPECT_EQ(shown.byteAt(0x300000), 0xFF);
    uint8_t copy[4] = {};
    shown.copyBytes(0x2FFFFE, 4, copy);
    EXPECT_EQ(copy[2], 0xFF);
    shown.findDataInfo();
    EXPECT_EQ(shown.signatureType, 0);
    shown.writeByte(0x10, 7);
    EXPECT_EQ(shown.byteAt(0x10), 7);
    EXPECT_EQ(shown.byteAt(0x11), 0xFF);
    EXPECT_EQ(shown.bytes(0x10, 0x11)[0], 7);
}

TEST(MemoryImageCopy, CopyCoversRealRangeAndFill) {
    // Copies that start before, end after or lie wholly outside the part of
    // the buffer that holds data.
    MemoryImage m;
    m.fillByte = 0x3C;
    m.clear();
    m.writeByte(0x20000, 1);
    m.writeByte(0x2FFFF, 2);
    struct Case {
        int32_t first;
        std::size_t n;
    };
    for (const Case c : {Case{0, 16}, Case{0x1FFF0, 32}, Case{0x2FFF0, 0x20},
                         Case{0x1FFFF, 0x10002}, Case{0xFFFFF0, 16}, Case{0x20000, 1}}) {
        SCOPED_TRACE(c.first);
        std::vector<uint8_t> got(c.n, 0xEE);
        m.copyBytes(c.first, c.n, got.data());
        for (std::size_t i = 0; i < c.n; ++i) {
            ASSERT_EQ(got[i], m.byteAt(c.first + static_cast<int32_t>(i))) << i;
        }
    }
}

}  // namespace
}  // namespace zembo
