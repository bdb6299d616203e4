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

// The protocol purges right after sending a resync or a command. On a paced
// line those bytes are still on their way; the purge lets them reach the box
// and returns once they have, as tcdrain does, and only then drops replies.
// 9600 baud: 1042 us a byte.
struct PurgeCase {
    const char* name;
    int32_t baud;
    Micros purged;  // when the purge returned
};

TEST(InProcessPort, PurgeDeliversWhatWasSentAndDropsReplies) {
    const PurgeCase cases[] = {
        {"unpaced", 0, millis(5)},
        {"paced", 9600, millis(5) + 2 * 1042},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BoxConfig config;
        config.baud = c.baud;
        InProcessBox box(config, TimeKind::Virtual);
        ASSERT_TRUE(box.port.connect("COM1"));
        box.port.sendByte(193);
        box.manualClock()->advance(millis(5));  // its 164 has arrived by now
        box.port.sendBytes(Bytes{229, 4});
        box.port.purge();
        EXPECT_EQ(box.clock->now(), c.purged);
        EXPECT_EQ(box.model.slotCount(), 4) << "the slot count reached the box";
        EXPECT_EQ(receive(box.port, 0), -1) << "164 was dropped";
        box.port.sendByte(194);
        EXPECT_EQ(receiveN(box.port, 5, 30), (Bytes{30, 12, 38, 4}));
        EXPECT_EQ(box.port.sentBytes(), (Bytes{193, 229, 4, 194}));
    }
}

// A purge is not a wall: an answer to a byte the purge waited for comes
// after it, as it would on a real line.
TEST(InProcessPort, AnswerToTheLastByteBeforeAPurgeArrivesAfterIt) {
    BoxConfig config;
    config.baud = 9600;
    InProcessBox box(config, TimeKind::Virtual);
    ASSERT_TRUE(box.port.connect("COM1"));
    box.port.sendByte(193);
    box.port.purge();
    EXPECT_EQ(box.clock->now(), 1042) << "193 has reached the box";
    EXPECT_EQ(receive(box.port, 30), 164);
    EXPECT_EQ(box.clock->now(), 2 * 1042);
}

// On an idle line the purge costs no time, whatever was sent long before.
TEST(InProcessPort, PurgeOfAnIdleLineReturnsAtOnce) {
    BoxConfig config;
    config.baud = 9600;
    InProcessBox box(config, TimeKind::Virtual);
    ASSERT_TRUE(box.port.connect("COM1"));
    box.port.sendBytes(Bytes{192, 192, 192});
    box.manualClock()->advance(millis(50));
    box.port.purge();
    EXPECT_EQ(box.clock->now(), millis(50));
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
