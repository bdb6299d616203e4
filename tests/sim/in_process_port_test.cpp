// The virtual box behind the serial-port interface, as the program's link
// will use it.

#include <gtest/gtest.h>

#include "sim/in_process_port.h"
#include "wire_support.h"

namespace zembo::sim::test {
namespace {

int32_t receive(InProcessPort& port, int timeoutMs) {
    return port.receiveByte(timeoutMs);
}

Bytes receiveN(InProcessPort& port, int n, int timeoutMs) {
    Bytes out;
    for (int i = 0; i < n; ++i) {
        const int32_t v = port.receiveByte(timeoutMs);
        if (v < 0) {
            break;
        }
        out.push_back(static_cast<uint8_t>(v));
    }
    return out;
}

TEST(InProcessPort, IdentificationByteForByte) {
    InProcessBox box({}, TimeKind::Virtual);
    ASSERT_TRUE(box.port.connect("COM1"));
    box.port.configure(115200);
    box.port.purge();
    box.port.sendBytes(identifyAttempt());
    EXPECT_EQ(receive(box.port, 30), 164);
    box.port.sendByte(194);
    EXPECT_EQ(receiveN(box.port, 4, 30), (Bytes{30, 12, 38, 16}));
    EXPECT_EQ(box.port.sentBytes(), cat({identifyAttempt(), {194}}));
    EXPECT_EQ(box.port.receivedBytes(), (Bytes{164, 30, 12, 38, 16}));
    EXPECT_EQ(box.clock->now(), 0) << "an unpaced box answers at once";
}

TEST(InProcessPort, TimeOutMovesTheVirtualClockByTheTimeOut) {
    BoxConfig c;
    c.startInBootloader = true;
    InProcessBox box(c, TimeKind::Virtual);
    ASSERT_TRUE(box.port.connect("COM1"));
    box.port.sendByte(193);
    EXPECT_EQ(receive(box.port, 30), -1);
    EXPECT_EQ(box.clock->now(), millis(30));
    box.port.sendByte(241);
    EXPECT_EQ(receive(box.port, 30), 10);
    EXPECT_EQ(box.clock->now(), millis(30));
}

TEST(InProcessPort, PacedLineTakesTenBitsPerByte) {
    BoxConfig c;
    c.baud = 115200;
    InProcessBox box(c, TimeKind::Virtual);
    ASSERT_TRUE(box.port.connect("COM1"));
    box.port.sendByte(193);
    EXPECT_EQ(receive(box.port, 30), 164);
    // 87 us for 193 to reach the box, 87 us for 164 to come back.
    EXPECT_EQ(box.clock->now(), 174);
    box.port.sendByte(194);
    EXPECT_EQ(receiveN(box.port, 4, 30).size(), 4u);
    EXPECT_EQ(box.clock->now(), 174 + 5 * 87);
}

TEST(InProcessPort, SlowReplyArrivesWithinALongTimeOut) {
    BoxConfig c;
    c.realistic = true;
    InProcessBox box(c, TimeKind::Virtual);
    ASSERT_TRUE(box.port.connect("COM1"));
    box.port.sendBytes(Bytes{228, 0, 213});
    EXPECT_EQ(receive(box.port, 10000), 6);
    EXPECT_EQ(box.clock->now(), millis(500));
}

TEST(InProcessPort, PurgeDropsRepliesAlreadyThere) {
    InProcessBox box({}, TimeKind::Virtual);
    ASSERT_TRUE(box.port.connect("COM1"));
    box.port.sendByte(193);
    box.port.purge();
    EXPECT_EQ(receive(box.port, 30), -1);
}

TEST(InProcessPort, ClosedPortSendsNothingAndReceivesNothing) {
    InProcessBox box({}, TimeKind::Virtual);
    box.port.sendBytes(Bytes{229, 4});
    EXPECT_EQ(receive(box.port, 500), -1);
    EXPECT_EQ(box.clock->now(), 0) << "at once when the port is not open";
    EXPECT_EQ(box.model.slotCount(), 16);
    ASSERT_TRUE(box.port.connect("COM1"));
    box.port.sendByte(193);
    box.port.close();
    ASSERT_TRUE(box.port.connect("COM1"));
    EXPECT_EQ(receive(box.port, 30), -1) << "the answer came while the port was closed";
    box.port.sendByte(193);
    EXPECT_EQ(receive(box.port, 30), 164);
}

TEST(InProcessPort, ConnectsOnlyToItsName) {
    InProcessBox box({}, TimeKind::Virtual);
    box.port.acceptOnly("COM3");
    EXPECT_FALSE(box.port.connect("COM1"));
    EXPECT_FALSE(box.port.isOpen());
    EXPECT_TRUE(box.port.connect("COM3"));
}

TEST(InProcessPort, RealClockWorksToo) {
    InProcessBox box;
    ASSERT_TRUE(box.port.connect("COM1"));
    box.port.sendBytes(identifyAttempt());
    EXPECT_EQ(receive(box.port, 30), 164);
    box.port.sendByte(195);  // RAM byte: there is always an answer
    EXPECT_EQ(receive(box.port, 500), 0);
    EXPECT_EQ(receive(box.port, 5), -1);
}

// Remote programming paces itself by polling the tunnel buffer while the
// link sleeps; with the virtual clock the poll sees the buffer drain only as
// far as the clock has moved.
TEST(InProcessPort, TunnelBufferDrainsWithTheVirtualClock) {
    InProcessBox box({}, TimeKind::Virtual);
    ASSERT_TRUE(box.port.connect("COM1"));
    box.port.sendByte(206);
    Bytes burst;
    for (int i = 0; i < 64; ++i) {
        burst = cat({burst, tunnel(0x11)});
    }
    box.port.sendBytes(burst);
    box.port.sendByte(199);
    EXPECT_EQ(receive(box.port, 500), 64);
    box.manualClock()->advance(millis(1));
    box.port.sendByte(199);
    EXPECT_EQ(receive(box.port, 500), 64 - 1000 / 44);
}

}  // namespace
}  // namespace zembo::sim::test

namespace zembo::sim::test {
namespace {

// Closing a port lets what was written go out; only answers are lost.
TEST(InProcessPort, BytesWrittenBeforeACloseStillReachTheBox) {
    BoxConfig c;
    c.baud = 9600;
    InProcessBox box(c, TimeKind::Virtual);
    ASSERT_TRUE(box.port.connect("COM1"));
    box.port.sendBytes(Bytes{229, 4});
    box.port.close();
    box.manualClock()->advance(millis(10));
    ASSERT_TRUE(box.port.connect("COM1"));
    box.port.sendByte(194);
    EXPECT_EQ(receiveN(box.port, 4, 30), (Bytes{30, 12, 38, 4}));
}

}  // namespace
}  // namespace zembo::sim::test
