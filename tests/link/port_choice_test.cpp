// What a tool's --port argument turns into.

#include <gtest/gtest.h>

#include "link/port_choice.h"

namespace zembo {
namespace {

TEST(PortChoice, Arguments) {
    struct Case {
        const char* argument;
        int32_t settingsPort;
        bool usb;
        bool serial;
        int32_t port;
        const char* device;
        bool error;
        const char* described;
    } cases[] = {
        {"", 4, true, true, 4, "", false, "COM4"},
        {"", 0, true, true, 1, "", false, "COM1"},  // a broken setting: the default port
        {"", 11, true, true, 1, "", false, "COM1"},
        {"usb", 4, true, false, 1, "", false, "usb"},
        {"USB", 4, true, false, 1, "", false, "usb"},
        {"COM7", 4, false, true, 7, "", false, "COM7"},
        {"com10", 4, false, true, 10, "", false, "COM10"},
        {"/dev/pts/5", 4, false, true, 1, "/dev/pts/5", false, "/dev/pts/5"},
        {"ttyUSB0", 4, false, true, 1, "ttyUSB0", false, "ttyUSB0"},
        {"COM11", 4, false, false, 1, "", true, "usb"},
        {"COM0", 4, false, false, 1, "", true, "usb"},
        {"comx", 4, false, false, 1, "", true, "usb"},
        {"usb:FT4ABC12", 4, true, false, 1, "", false, "usb:FT4ABC12"},
        {"USB:ft4abc12", 4, true, false, 1, "", false, "usb:ft4abc12"},
        {"usb:", 4, false, false, 1, "", true, "usb"},
    };
    for (const Case& c : cases) {
        const PortChoice choice = choosePort(c.argument, c.settingsPort);
        SCOPED_TRACE(c.argument);
        EXPECT_EQ(choice.usb, c.usb);
        EXPECT_EQ(choice.serial, c.serial);
        EXPECT_EQ(choice.port, c.port);
        EXPECT_EQ(choice.device, c.device);
        EXPECT_EQ(!choice.error.empty(), c.error);
        const std::string argument = c.argument;
        if (!c.error && argument.size() > 4 && argument[3] == ':') {
            EXPECT_EQ(choice.usbSerial, argument.substr(4)) << "the case of a serial number counts";
        } else {
            EXPECT_EQ(choice.usbSerial, "");
        }
        if (!c.error) {
            EXPECT_EQ(describePort(choice), c.described);
        }
    }
}

}  // namespace
}  // namespace zembo
