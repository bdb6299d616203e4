// The serial port module as a program without Qt loads it: this test links
// no Qt and finds the module beside itself.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/serial_port_loader.h"
#include "tests/link/pty_pair.h"

namespace zembo::testing {
namespace {

using ::testing::ElementsAre;

class LoadedSerialPortOverPty : public ::testing::Test {
  protected:
    // Port names go through the resolver, as the link's "COM1" … do.
    LoadedSerialPort load(const std::string& device) {
        LoadedSerialPort loaded = loadSerialPort([this, device](const std::string& name) {
            names.push_back(name);
            return device;
        });
        EXPECT_NE(loaded.port, nullptr) << loaded.error;
        EXPECT_EQ(loaded.error, "");
        return loaded;
    }

    PtyPair pty;
    std::vector<std::string> names;
};

TEST_F(LoadedSerialPortOverPty, OpensTheResolvedDeviceAndCarriesBytes) {
    LoadedSerialPort loaded = load(pty.slavePath());
    ASSERT_TRUE(loaded.port);
    DeviceSerialPort& port = *loaded.port;
    ASSERT_TRUE(port.connect("COM3")) << port.lastError();
    EXPECT_THAT(names, ElementsAre("COM3"));
    EXPECT_EQ(port.device(), pty.slavePath());
    EXPECT_EQ(port.lastError(), "");
    port.configure(115200);
    ASSERT_TRUE(port.isOpen());

    port.sendBytes(std::vector<uint8_t>{0xC1, 0x00, 0xFF});
    EXPECT_EQ(pty.readExactly(3, 1000), (std::vector<uint8_t>{0xC1, 0x00, 0xFF}));
    pty.write({0xA4});
    EXPECT_EQ(port.receiveByte(500), 0xA4);
    EXPECT_EQ(port.receiveByte(30), -1);

    port.close();
    EXPECT_FALSE(port.isOpen());
}

TEST_F(LoadedSerialPortOverPty, MissingDeviceIsReportedThroughThePort) {
    LoadedSerialPort loaded = load("/dev/zembo-no-such-device");
    ASSERT_TRUE(loaded.port);
    EXPECT_FALSE(loaded.port->connect("COM1"));
    EXPECT_FALSE(loaded.port->isOpen());
    EXPECT_EQ(loaded.port->device(), "/dev/zembo-no-such-device");
    EXPECT_NE(loaded.port->lastError(), "");
    EXPECT_EQ(loaded.port->receiveByte(0), -1);
}

TEST_F(LoadedSerialPortOverPty, WithoutResolverTheNameIsTheDevice) {
    LoadedSerialPort loaded = loadSerialPort();
    ASSERT_TRUE(loaded.port) << loaded.error;
    ASSERT_TRUE(loaded.port->connect(pty.slavePath())) << loaded.port->lastError();
    EXPECT_EQ(loaded.port->device(), pty.slavePath());
}

// Freeing a port must leave the module loaded: the link frees its port at
// destroy while the program may still hold another.
TEST_F(LoadedSerialPortOverPty, PortsOutliveEachOther) {
    LoadedSerialPort first = load(pty.slavePath());
    LoadedSerialPort second = load(pty.slavePath());
    ASSERT_TRUE(first.port && second.port);
    first.port.reset();
    ASSERT_TRUE(second.port->connect("COM1"));
    second.port->sendByte(0x5A);
    EXPECT_EQ(pty.readExactly(1, 1000), (std::vector<uint8_t>{0x5A}));
}

}  // namespace
}  // namespace zembo::testing
