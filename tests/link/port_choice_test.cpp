// What a tool's --port argument turns into.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "link/port_choice.h"
#include "link/port_map.h"
#include "tests/support/temp_dir.h"

namespace zembo {
namespace {

// Each row gives the argument and the port from settings, then what choosePort must yield: usb and
// serial flags, port number, device path, whether an error is set, and describePort's text.
TEST(PortChoice, Arguments) {
    struct Case {
        const char* argument;
        // Used only when the argument is empty; out-of-range values such as 0 and 11 fall back to
        // port 1.
        int32_t settingsPort;
        bool usb;
        bool serial;
        // USB choices and device paths keep port 1.
        int32_t port;
        // Set only for arguments that name a device path rather than a COM number.
        const char* device;
        // Only the presence of an error is checked, not its text; rejected arguments leave usb and
        // serial both false.
        bool error;
        // Checked only for rows without an error.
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
        // An argument like "usb:FT4ABC12" has ':' at index 3 and something after it; the serial
        // number must be exactly that tail, so "USB:ft4abc12" yields "ft4abc12". "usb:" is only 4
        // long and is an error anyway.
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

// Two lanes must never talk to one box: every name of a box gives the same
// identity. A symlink and its target; a COM port and the device it maps
// to; the tty the kernel made for a USB chip and "usb:" with the chip's
// serial number. A chip without a serial number does not borrow its hub's.
TEST(PortChoice, OneBoxHasOneIdentityUnderAllItsNames) {
    namespace fs = std::filesystem;
    // A scratch tree stands in for sysfs under sys and for device nodes under dev.
    zembo::testing::TempDir dir;
    const fs::path sys = dir.path() / "sys";
    const fs::path dev = dir.path() / "dev";
    // Writes the text and a newline, making parent directories first.
    const auto file = [](const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text << "\n";
    };
    // Lays out a tty the way sysfs does: the interface directory "<device>:1.0/<name>" under the
    // USB device, a class/tty/<name>/device symlink to it, and an empty node in dev; e.g. ttyUSB7
    // under hub/1-1 lives at hub/1-1/1-1:1.0/ttyUSB7.
    const auto tty = [&](const std::string& name, const fs::path& usbDevice) {
        fs::create_directories(usbDevice / (usbDevice.filename().string() + ":1.0") / name);
        fs::create_directories(sys / "class" / "tty" / name);
        fs::create_directory_symlink(usbDevice / (usbDevice.filename().string() + ":1.0") / name,
                                     sys / "class" / "tty" / name / "device");
        file(dev / name, "");
    };
    // The hub and 1-1 carry serial files, 1-2 does not, so ttyUSB8 must not take the hub's serial
    // and is named by its path instead.
    const fs::path hub = sys / "devices" / "usb1";
    file(hub / "idVendor", "1d6b");
    file(hub / "serial", "0000:00:14.0");
    file(hub / "1-1" / "idVendor", "0403");
    file(hub / "1-1" / "serial", "ZB-0001");
    file(hub / "1-2" / "idVendor", "1a86");
    tty("ttyUSB7", hub / "1-1");
    tty("ttyUSB8", hub / "1-2");
    // ttyS0 has no sysfs entry and is likewise named by its canonical path.
    file(dev / "ttyS0", "");
    fs::create_symlink(dev / "ttyUSB7", dev / "zembo-box");
    fs::create_symlink(dev / "ttyS0", dev / "console-box");
    PortMap map;
    // COM3 resolves through the map to ttyUSB8.
    map.setDevice(3, (dev / "ttyUSB8").string());

    const auto identity = [&](const std::string& argument) {
        // The settings port only matters for an empty argument, which no row uses.
        return boxIdentity(choosePort(argument, 1), map, sys);
    };
    // canonical resolves symlinks and "." segments, so every name of a path-named box must reduce
    // to these strings.
    const std::string usb8 = fs::canonical(dev / "ttyUSB8").string();
    const std::string s0 = fs::canonical(dev / "ttyS0").string();
    const struct {
        std::string argument;
        std::string identity;
    } cases[] = {
        {"usb:ZB-0001", "usb:ZB-0001"},
        {(dev / "ttyUSB7").string(), "usb:ZB-0001"},
        {(dev / "zembo-box").string(), "usb:ZB-0001"},
        {"COM3", usb8},
        {(dev / "ttyUSB8").string(), usb8},
        {(dev / "." / "ttyUSB8").string(), usb8},
        {(dev / "ttyS0").string(), s0},
        {(dev / "console-box").string(), s0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(identity(c.argument), c.identity) << c.argument;
    }
}

}  // namespace
}  // namespace zembo
