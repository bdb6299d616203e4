// The FTDI layer of Windows over a stand-in for the vendor's ftd2xx.dll
// (fake_ftd2xx.cpp: three devices, the box's one answering every byte with
// that byte plus one). The test program links the stand-in, so the calls
// it exports for looking inside reach the same copy the layer loads by
// name. What a missing or wrong library does is in ftdi_d2xx_test.cpp.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "core/trace_log.h"
#include "link/ftdi_d2xx.h"
#include "link/link.h"

extern "C" {
__declspec(dllimport) unsigned long fake_ftd2xx_overlong_reads();
__declspec(dllimport) unsigned fake_ftd2xx_latency(unsigned index);
__declspec(dllimport) bool fake_ftd2xx_is_open(unsigned index);
}

namespace zembo {
namespace {

constexpr const char* kFake = "fake_ftd2xx.dll";
constexpr unsigned kBoxIndex = 1;
// The third device's description, which fills its field of 64 bytes.
const std::string kFullDescription =
    "A description as long as the field: sixty-four bytes and no zero";

class NoLog : public TraceLog {
  public:
    void appendLog(const std::string&, int32_t) override {}
};

TEST(FtdiD2xxDll, ListsTheDevicesWithTheirFieldsWhole) {
    FtdiD2xx usb(kFake);
    ASSERT_EQ(usb.loadError(), "");
    uint32_t count = 0;
    ASSERT_EQ(usb.listDeviceCount(count), FT_OK);
    EXPECT_EQ(count, 3u);

    uint32_t listed = 0;
    ASSERT_EQ(usb.createDeviceInfoList(listed), FT_OK);
    std::vector<FtDeviceInfo> rows;
    ASSERT_EQ(usb.getDeviceInfoList(rows), FT_OK);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (FtDeviceInfo{0x04036001, "FT0001", "USB <-> Serial Converter"}));
    EXPECT_EQ(rows[1], (FtDeviceInfo{0x04036001, "ZB4711", "ZEMBO"}));
    // Fields the library fills to the end have no zero behind them.
    EXPECT_EQ(rows[2].serialNumber, "FULLSIXTEENCHARS");
    EXPECT_EQ(rows[2].description, kFullDescription);
}

TEST(FtdiD2xxDll, CutsADescriptionToTheCallersBuffer) {
    FtdiD2xx usb(kFake);
    std::array<char, 51> wide{};
    wide.fill('#');
    ASSERT_EQ(usb.listDescription(1, wide), FT_OK);
    EXPECT_EQ(std::string(wide.data()), "ZEMBO");
    ASSERT_EQ(usb.listDescription(2, wide), FT_OK);
    EXPECT_EQ(std::string(wide.data()), kFullDescription.substr(0, 50));
    std::array<char, 4> narrow{};
    ASSERT_EQ(usb.listDescription(0, narrow), FT_OK);
    EXPECT_EQ(std::string(narrow.data()), "USB");
    EXPECT_EQ(usb.listDescription(3, wide), FT_DEVICE_NOT_FOUND);
}

TEST(FtdiD2xxDll, OpensBySerialNumberAndKeepsHandlesOfItsOwn) {
    FtdiD2xx usb(kFake);
    D2xx::Handle handle = 0;
    ASSERT_EQ(usb.openBySerialNumber("ZB4711", handle), FT_OK);
    EXPECT_TRUE(fake_ftd2xx_is_open(kBoxIndex));
    FtDeviceInfo info;
    ASSERT_EQ(usb.getDeviceInfo(handle, info), FT_OK);
    EXPECT_EQ(info, (FtDeviceInfo{0x04036001, "ZB4711", "ZEMBO"}));
    EXPECT_EQ(fake_ftd2xx_latency(kBoxIndex), FtdiD2xx::kLatencyTimerMs);

    // A handle never handed out does not reach the library.
    uint32_t n = 99;
    EXPECT_EQ(usb.queueStatus(handle + 77, n), FT_INVALID_HANDLE);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(usb.close(handle + 77), FT_INVALID_HANDLE);
    EXPECT_TRUE(fake_ftd2xx_is_open(kBoxIndex));

    EXPECT_EQ(usb.close(handle), FT_OK);
    EXPECT_FALSE(fake_ftd2xx_is_open(kBoxIndex));
    EXPECT_EQ(usb.close(handle), FT_INVALID_HANDLE);
    EXPECT_EQ(usb.openBySerialNumber("", handle), FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(usb.openBySerialNumber("NOSUCH", handle), FT_DEVICE_NOT_FOUND);
}

TEST(FtdiD2xxDll, ReadsNoMoreThanHasArrived) {
    FtdiD2xx usb(kFake);
    D2xx::Handle handle = 0;
    ASSERT_EQ(usb.openByDescription("ZEMBO", handle), FT_OK);
    const unsigned long overlongBefore = fake_ftd2xx_overlong_reads();
    const uint8_t out[2] = {10, 20};
    uint32_t written = 0;
    ASSERT_EQ(usb.write(handle, out, 2, written), FT_OK);
    EXPECT_EQ(written, 2u);
    std::array<uint8_t, 64> in{};
    uint32_t got = 0;
    ASSERT_EQ(usb.read(handle, in.data(), 64, got), FT_OK);
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(in[0], 11);
    EXPECT_EQ(in[1], 21);
    // Nothing there: the vendor's call would wait for ever.
    ASSERT_EQ(usb.read(handle, in.data(), 64, got), FT_OK);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(fake_ftd2xx_overlong_reads(), overlongBefore);
    EXPECT_EQ(usb.close(handle), FT_OK);
}

TEST(FtdiD2xxDll, TheLinkFindsTheBoxByItsDescriptionAndTalksToIt) {
    FtdiD2xx usb(kFake);
    NoLog log;
    {
        Link link({}, usb, log);
        link.create();
        link.open(1, 115200);
        ASSERT_TRUE(link.usesUsbChip());
        EXPECT_EQ(link.usbDeviceName(), "ZEMBO");
        EXPECT_EQ(link.usbSerialNumber(), "ZB4711");
        link.send(193);
        EXPECT_EQ(link.receive(), 194);
        link.send4(1, 2, 3, 4);
        for (int expected = 2; expected <= 5; ++expected) {
            EXPECT_EQ(link.receiveWithin(100), expected);
        }
        EXPECT_EQ(link.receiveWithin(0), -1);
        link.destroy();
    }
    EXPECT_FALSE(fake_ftd2xx_is_open(kBoxIndex));
}

}  // namespace
}  // namespace zembo
