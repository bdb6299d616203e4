// The libftdi1 layer without hardware: whatever the machine has plugged
// in, asking for a device nobody has and using handles never handed out
// must fail with D2XX's statuses and nothing else.

#include <gtest/gtest.h>

#include <array>

#include "link/ftdi_d2xx.h"

namespace zembo {
namespace {

TEST(FtdiD2xx, FailsCleanlyWithoutTheDevice) {
    FtdiD2xx usb;
    uint32_t count = 12345;
    const FtStatus status = usb.listDeviceCount(count);
    // A machine without USB access reports an error, never a made-up count.
    if (status != FT_OK) {
        EXPECT_EQ(count, 0u);
    }
    std::array<char, 51> buffer{};
    EXPECT_NE(usb.listDescription(count + 100, buffer), FT_OK);

    D2xx::Handle handle = 0;
    EXPECT_EQ(usb.openByDescription("zembo test: no such device", handle), FT_DEVICE_NOT_FOUND);

    uint32_t n = 99;
    uint8_t bytes[4] = {1, 2, 3, 4};
    EXPECT_EQ(usb.queueStatus(77, n), FT_INVALID_HANDLE);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(usb.read(77, bytes, 4, n), FT_INVALID_HANDLE);
    EXPECT_EQ(usb.write(77, bytes, 4, n), FT_INVALID_HANDLE);
    EXPECT_EQ(usb.close(77), FT_INVALID_HANDLE);
}

}  // namespace
}  // namespace zembo
