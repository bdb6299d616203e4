// The libftdi1 layer without hardware: whatever the machine has plugged
// in, asking for a device nobody has and using handles never handed out
// must fail with D2XX's statuses and nothing else. The same holds when the
// library cannot be loaded or is not the one expected, and then the layer
// says why.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "link/ftdi_d2xx.h"

namespace zembo {
namespace {

using ::testing::HasSubstr;

struct Library {
    const char* name;
    const char* file;
    // Empty when the library loads; else a part of the reason given.
    const char* loadError;
};

class FtdiD2xxLibrary : public ::testing::TestWithParam<Library> {};

TEST_P(FtdiD2xxLibrary, FailsCleanlyWithoutTheDevice) {
    const Library& library = GetParam();
    FtdiD2xx usb(library.file);
    if (*library.loadError == '\0') {
        EXPECT_EQ(usb.loadError(), "");
    } else {
        EXPECT_THAT(usb.loadError(), HasSubstr(library.file));
        EXPECT_THAT(usb.loadError(), HasSubstr(library.loadError));
    }

    uint32_t count = 12345;
    const FtStatus status = usb.listDeviceCount(count);
    // A machine without USB access reports an error, never a made-up count.
    if (status != FT_OK) {
        EXPECT_EQ(count, 0u);
    }
    if (!usb.loadError().empty()) {
        EXPECT_NE(status, FT_OK);
    }
    std::array<char, 51> buffer{};
    EXPECT_NE(usb.listDescription(count + 100, buffer), FT_OK);

    D2xx::Handle handle = 0;
    EXPECT_EQ(usb.openByDescription("zembo test: no such device", handle), FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(usb.openBySerialNumber("zembo test: no such serial", handle), FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(usb.openBySerialNumber("", handle), FT_DEVICE_NOT_FOUND);
    FtDeviceInfo info;
    EXPECT_EQ(usb.getDeviceInfo(77, info), FT_INVALID_HANDLE);

    // The list agrees with the count, and is empty when it cannot be taken.
    uint32_t listed = 12345;
    const FtStatus listStatus = usb.createDeviceInfoList(listed);
    std::vector<FtDeviceInfo> rows{FtDeviceInfo{}};
    EXPECT_EQ(usb.getDeviceInfoList(rows), FT_OK);
    EXPECT_EQ(rows.size(), listed);
    if (listStatus != FT_OK) {
        EXPECT_EQ(listed, 0u);
    }
    for (const FtDeviceInfo& row : rows) {
        EXPECT_EQ(row.id >> 16, static_cast<uint32_t>(FtdiD2xx::kFtdiVendorId));
    }

    uint32_t n = 99;
    uint8_t bytes[4] = {1, 2, 3, 4};
    EXPECT_EQ(usb.queueStatus(77, n), FT_INVALID_HANDLE);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(usb.read(77, bytes, 4, n), FT_INVALID_HANDLE);
    EXPECT_EQ(usb.write(77, bytes, 4, n), FT_INVALID_HANDLE);
    EXPECT_EQ(usb.close(77), FT_INVALID_HANDLE);
}

INSTANTIATE_TEST_SUITE_P(
    Files, FtdiD2xxLibrary,
#ifdef _WIN32
    // No "Installed" row: wine has no FTDI driver, so ftd2xx.dll is not
    // there; the fake one's tests (ftdi_d2xx_dll_test.cpp) stand in.
    ::testing::Values(Library{"Missing", "zembo-test-no-such-library.dll", "cannot load"},
                      // Loads, but holds none of the calls.
                      Library{"NotFtd2xx", "version.dll", "FT_ListDevices"}),
#else
    ::testing::Values(Library{"Installed", FtdiD2xx::kLibrary, ""},
                      Library{"Missing", "libzembo-test-no-such-library.so.2", "cannot load"},
                      // Loads, but holds none of the calls.
                      Library{"NotLibftdi", "libm.so.6", "ftdi_new"}),
#endif
    [](const ::testing::TestParamInfo<Library>& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace zembo
