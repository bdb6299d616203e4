// The link's serial side over a scripted port: what each operation does to
// the port, and the port names.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "link/link.h"
#include "link/null_serial_port.h"
#include "tests/link/fakes.h"

namespace zembo::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Only 1 to 10 map to their own COM name. Zero, 11, negative numbers and INT32_MAX all fall back
// to COM1.
TEST(GetPortName, NumbersOutsideOneToTenGiveCom1) {
    const std::pair<int32_t, const char*> cases[] = {
        {0, "COM1"},   {1, "COM1"},  {2, "COM2"},  {9, "COM9"},
        {10, "COM10"}, {11, "COM1"}, {-3, "COM1"}, {2147483647, "COM1"},
    };
    for (const auto& [port, name] : cases) {
        EXPECT_EQ(Link::portName(port), name) << port;
    }
}

// NoD2xx makes every open use the serial port. create() runs in SetUp, and each test calls open()
// itself.
class SerialLink : public ::testing::Test {
  protected:
    void SetUp() override { link.create(); }

    Transcript t;
    FakeSerialPort serial{t};
    FakeClock clock{t};
    NoD2xx usb;
    CollectingLog log;
    Link link{borrowSerialPort(serial), usb, log, &clock};
};

// open() always closes the port before connecting, and it configures the port with the given
// speed.
TEST_F(SerialLink, OpenClosesConnectsAndConfigures) {
    link.open(10, 115200);
    EXPECT_THAT(t, ElementsAre("close", "connect COM10", "configure 115200"));
    EXPECT_TRUE(link.isOpen());
    EXPECT_FALSE(link.usesUsbChip());
    t.clear();
    link.close();
    EXPECT_THAT(t, ElementsAre("close"));
    EXPECT_FALSE(link.isOpen());
    t.clear();
    link.close();
    EXPECT_THAT(t, IsEmpty()) << "a closed link is not closed again";
}

// When connect fails, configure is skipped, yet the link still counts as open. Sending then does
// nothing visible, and receiving returns -1.
TEST_F(SerialLink, PortThatCannotOpenIsSilent) {
    serial.openable = false;
    link.open(7, 115200);
    EXPECT_THAT(t, ElementsAre("close", "connect COM7"));
    EXPECT_TRUE(link.isOpen());
    link.send(1);
    EXPECT_EQ(link.receive(), -1);
}

// Each send is one port write of all its bytes, and each receive is one port read with its own
// time-out: 500 ms for receive, 30 ms for receiveFast, and the argument for receiveWithin.
TEST_F(SerialLink, EachOperationReachesThePortAsOneCall) {
    link.open(1, 115200);
    serial.reply({5, 6, 7});
    t.clear();
    Block32 block{};
    for (int i = 0; i <= kBlockLast; ++i) {
        // 0x1FF in the first slot checks that only the low byte is sent; it appears as 255 in
        // block33 below.
        block[i] = i == 0 ? 0x1FF : i;
    }
    link.send(192);
    link.send4(254, 1, 255, 2);
    link.send8(238, 1, 239, 2, 238, 3, 239, 4);
    link.sendWithBlock(231, block);
    EXPECT_EQ(link.receive(), 5);
    EXPECT_EQ(link.receiveFast(), 6);
    EXPECT_EQ(link.receiveWithin(10000), 7);
    // The script holds no reply left, so the 250 ms wait ends with -1.
    EXPECT_EQ(link.receiveWithin(250), -1);
    link.clearInput();
    link.delayMs(3000);

    std::vector<int> block33{231};
    for (int i = 0; i <= kBlockLast; ++i) {
        block33.push_back(i == 0 ? 255 : i);
    }
    EXPECT_EQ(t, Wire()
                     .tx({192})
                     .tx({254, 1, 255, 2})
                     .tx({238, 1, 239, 2, 238, 3, 239, 4})
                     .tx(block33)
                     .rx(500, 5)
                     .rx(30, 6)
                     .rx(10000, 7)
                     .rx(250, -1)
                     .purge()
                     .sleep(3000)
                     .events());
}

// A link that was never created makes no port calls at all. After destroy() the port pointer is
// null, and sends and receives again reach nothing.
TEST_F(SerialLink, NoPortBeforeCreateOrAfterDestroy) {
    Link fresh{borrowSerialPort(serial), usb, log, &clock};
    fresh.open(1, 115200);
    fresh.send(1);
    fresh.clearInput();
    EXPECT_EQ(fresh.receive(), -1);
    EXPECT_THAT(t, IsEmpty());

    link.open(1, 115200);
    link.destroy();
    EXPECT_EQ(link.serialPort(), nullptr);
    EXPECT_FALSE(link.isOpen());
    t.clear();
    link.send(1);
    link.sendWithBlock(231, Block32{});
    EXPECT_EQ(link.receiveFast(), -1);
    EXPECT_THAT(t, IsEmpty());
}

// Values outside 0..255 from the port, such as 256 and -7, become -1, while 255 passes through
// unchanged.
TEST_F(SerialLink, OutOfRangeReceiveFromAPortIsNotPassedOn) {
    link.open(1, 115200);
    serial.reply({256, -7, 255});
    EXPECT_EQ(link.receive(), -1);
    EXPECT_EQ(link.receive(), -1);
    EXPECT_EQ(link.receive(), 255);
}

// With a NullSerialPort and no USB device, open, send and receive still run, and the receive gives
// -1.
TEST(NullSerialPortLink, OnlyUsbIsEverUsed) {
    NullSerialPort port;
    NoD2xx usb;
    CollectingLog log;
    Transcript t;
    FakeClock clock{t};
    Link link{borrowSerialPort(port), usb, log, &clock};
    link.create();
    link.open(1, 115200);
    link.send(1);
    EXPECT_EQ(link.receiveFast(), -1);
}

}  // namespace
}  // namespace zembo::testing
