// The program's serial port over a real pseudo-terminal pair.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "link/link.h"
#include "link/port_map.h"
#include "link/qt_serial_port.h"
#include "tests/link/fakes.h"
#include "tests/link/pty_pair.h"

namespace zembo::testing {
namespace {

using ::testing::ElementsAre;
using Clock = std::chrono::steady_clock;

int64_t msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class QtSerialOverPty : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(port.connect(pty.slavePath())) << port.lastError();
        // A pseudo-terminal refuses DTR and RTS; the port must not mind.
        port.configure(115200);
        ASSERT_TRUE(port.isOpen());
    }

    PtyPair pty;
    QtSerialPort port;
};

TEST_F(QtSerialOverPty, BytesCrossBothWays) {
    port.sendByte(0xC1);
    EXPECT_THAT(pty.readExactly(1, 1000), ElementsAre(0xC1));
    pty.write({0xA4, 0x00, 0xFF});
    EXPECT_EQ(port.receiveByte(500), 0xA4);
    EXPECT_EQ(port.receiveByte(500), 0x00);
    EXPECT_EQ(port.receiveByte(500), 0xFF);
}

TEST_F(QtSerialOverPty, ABlockLeavesInOneWrite) {
    std::vector<uint8_t> block(33);
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<uint8_t>(200 + i);
    }
    port.sendBytes(block);
    // Written in one go, the whole block is in the pty before the first
    // read on the other side.
    EXPECT_EQ(pty.readSome(1000), block);
}

TEST_F(QtSerialOverPty, SilenceTimesOutAfterTheGivenTime) {
    for (int timeout : {30, 100}) {
        const auto start = Clock::now();
        EXPECT_EQ(port.receiveByte(timeout), -1);
        const auto took = msSince(start);
        EXPECT_GE(took, timeout);
        EXPECT_LT(took, timeout + 400) << "a receive must not hang beyond its time-out";
    }
    const auto start = Clock::now();
    EXPECT_EQ(port.receiveByte(0), -1);
    EXPECT_LT(msSince(start), 100);
}

TEST_F(QtSerialOverPty, ZeroTimeOutStillTakesWhatHasArrived) {
    pty.write({7});
    ASSERT_TRUE(pty.waitForSlaveInput(1000));
    EXPECT_EQ(port.receiveByte(0), 7);
}

TEST_F(QtSerialOverPty, PurgeDropsBufferedAndPendingInput) {
    pty.write({1, 2, 3});
    EXPECT_EQ(port.receiveByte(500), 1);  // 2 and 3 now sit in the port's own buffer
    pty.write({4});
    ASSERT_TRUE(pty.waitForSlaveInput(1000));  // 4 waits in the driver
    port.purge();
    EXPECT_EQ(port.receiveByte(30), -1);
    pty.write({5});
    EXPECT_EQ(port.receiveByte(500), 5);
}

// The protocol purges right after sending a resync or a command; a purge
// that threw those bytes away would leave the box without them. Each byte
// goes in a write of its own, as the link's single-byte sends do, so the
// last of them is the freshest in the line when the purge comes.
TEST_F(QtSerialOverPty, PurgeLetsWhatWasSentLeaveAndDropsOnlyInput) {
    const std::vector<uint8_t> sent{0x5A, 0x3C, 0x96, 0x69, 0xC0, 0xC0, 0xC0};
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        pty.write({1, 2, 3});
        EXPECT_EQ(port.receiveByte(500), 1);  // 2 and 3 now sit in the port's own buffer
        pty.write({4});
        ASSERT_TRUE(pty.waitForSlaveInput(1000));  // 4 waits in the driver
        for (uint8_t b : sent) {
            port.sendByte(b);
        }
        port.purge();
        ASSERT_EQ(pty.readExactly(sent.size(), 1000), sent);
        EXPECT_EQ(port.receiveByte(0), -1);
        EXPECT_TRUE(pty.readSome(0).empty()) << "nothing more went out";
    }
    pty.write({5});
    EXPECT_EQ(port.receiveByte(500), 5);
}

// In the window program an event loop runs between exchanges, and
// QSerialPort then reads what has arrived into a buffer of its own; those
// bytes came after the ones the port had read before and ahead of those
// still in the driver.
TEST_F(QtSerialOverPty, BytesAnEventLoopFetchedKeepTheirPlace) {
    pty.write({1, 2, 3});
    EXPECT_EQ(port.receiveByte(500), 1);  // 2 and 3 now sit in the port's own buffer
    pty.write({4, 5});
    ASSERT_TRUE(pty.waitForSlaveInput(1000));
    QCoreApplication::processEvents();
    pty.write({6});
    for (int expected = 2; expected <= 6; ++expected) {
        EXPECT_EQ(port.receiveByte(500), expected);
    }
    EXPECT_EQ(port.receiveByte(30), -1);
}

TEST_F(QtSerialOverPty, ManyBytesArriveInOrder) {
    std::vector<uint8_t> flood(5000);
    for (std::size_t i = 0; i < flood.size(); ++i) {
        flood[i] = static_cast<uint8_t>(i * 7);
    }
    std::thread peer([&] { pty.write(flood); });
    for (std::size_t i = 0; i < flood.size(); ++i) {
        ASSERT_EQ(port.receiveByte(500), flood[i]) << i;
    }
    peer.join();
    EXPECT_EQ(port.receiveByte(30), -1);
}

TEST_F(QtSerialOverPty, PeerThatHangsUpEndsReceivesAtOnce) {
    pty.write({9});
    EXPECT_EQ(port.receiveByte(500), 9);
    pty.closeMaster();
    const auto start = Clock::now();
    EXPECT_EQ(port.receiveByte(2000), -1);
    EXPECT_LT(msSince(start), 1000);
    EXPECT_FALSE(port.isOpen());
    port.sendByte(1);
    port.sendBytes(std::vector<uint8_t>{1, 2, 3});
    port.purge();
    EXPECT_EQ(port.receiveByte(2000), -1);
}

TEST_F(QtSerialOverPty, ReopensAfterClose) {
    port.close();
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.receiveByte(1000), -1);
    ASSERT_TRUE(port.connect(pty.slavePath()));
    pty.write({0x55});
    EXPECT_EQ(port.receiveByte(500), 0x55);
}

TEST(QtSerialPort, MissingDeviceFailsQuietlyAndReceivesFailAtOnce) {
    QtSerialPort port;
    EXPECT_FALSE(port.connect("/dev/zembo-no-such-device"));
    EXPECT_FALSE(port.lastError().empty());
    port.configure(115200);
    port.sendByte(1);
    port.purge();
    const auto start = Clock::now();
    EXPECT_EQ(port.receiveByte(1000), -1);
    EXPECT_LT(msSince(start), 100);
}

// The link on the real serial port, with "COM4" reaching the pseudo-terminal
// through the port map file.
TEST(QtSerialLink, PortNumberReachesThePtyThroughTheMap) {
    namespace fs = std::filesystem;
    PtyPair pty;
    const fs::path dir =
        fs::temp_directory_path() / ("zembo_qt_link_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path mapFile = dir / PortMap::kPortMapFileName;
    std::ofstream(mapFile) << "COM4=" << pty.slavePath() << "\n";
    const PortMap map(mapFile);

    NoD2xx usb;
    CollectingLog log;
    Link link{[&map] {
                  return std::make_unique<QtSerialPort>(
                      [map](const std::string& name) { return map.deviceFor(name); });
              },
              usb, log};
    link.create();
    link.open(4, 115200);
    link.send(193);
    EXPECT_THAT(pty.readExactly(1, 1000), ElementsAre(193));
    pty.write({164});
    EXPECT_EQ(link.receiveFast(), 164);
    link.close();
    link.destroy();
    fs::remove_all(dir);
}

}  // namespace
}  // namespace zembo::testing
