// The Windows serial port's device names: every COM port, COM10 and above
// too, is opened through the \\.\ namespace, which is the only form that
// reaches those; a name in any namespace already is left alone.

#include <gtest/gtest.h>

#include "link/com_port.h"

namespace zembo {
namespace {

TEST(ComPort, OpensEveryPortThroughTheDeviceNamespace) {
    struct Case {
        const char* device;
        const char* path;
    };
    for (const Case& c : {Case{"COM1", "\\\\.\\COM1"}, Case{"COM10", "\\\\.\\COM10"},
                          Case{"COM255", "\\\\.\\COM255"}, Case{"\\\\.\\COM3", "\\\\.\\COM3"},
                          Case{"\\\\?\\usb#vid_0403", "\\\\?\\usb#vid_0403"}}) {
        EXPECT_EQ(ComPort::devicePath(c.device), c.path) << c.device;
    }
}

TEST(ComPort, ANameWithoutAPortFailsToOpenAndSaysWhy) {
    ComPort port([](const std::string& name) { return name + "-none"; });
    EXPECT_FALSE(port.connect("COM9"));
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.device(), "COM9-none");
    EXPECT_NE(port.lastError(), "");
    // Closed, the port takes and gives nothing, at once.
    port.sendByte(1);
    port.purge();
    EXPECT_EQ(port.receiveByte(0), -1);
    EXPECT_EQ(port.receiveByte(1000), -1);
}

}  // namespace
}  // namespace zembo
