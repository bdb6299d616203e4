// Identification through the whole stack the program uses: protocol, link,
// QtSerialPort, a real pseudo-terminal, and a scripted box on the other end.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "core/box_identity.h"
#include "core/job.h"
#include "core/key_slot_list.h"
#include "core/processors.h"
#include "core/settings.h"
#include "core/shared_values.h"
#include "link/link.h"
#include "link/qt_serial_port.h"
#include "protocol/box_protocol.h"
#include "tests/link/fakes.h"
#include "tests/link/pty_pair.h"

namespace zembo::testing {
namespace {

using Clock = std::chrono::steady_clock;

class IdentifyOverPty : public ::testing::Test {
  protected:
    IdentifyOverPty() {
        link.create();
        link.open(1, 115200);
        settings.baud = 115200;
    }
    ~IdentifyOverPty() override {
        link.close();
        link.destroy();
    }

    PtyPair pty;
    NoD2xx usb;
    CollectingLog log;
    Link link{[this] {
                  return std::make_unique<QtSerialPort>(
                      [this](const std::string&) { return pty.slavePath(); });
              },
              usb, log};
    Settings settings;
    Job job;
    BoxIdentity identity;
    KeySlotList slots;
    BoxProtocol box{link, log};
};

TEST_F(IdentifyOverPty, BoxAnswersAtTheFirstAttempt) {
    PtyPeer peer(pty, programmerAnswer);
    ASSERT_TRUE(box.TESTPROGRAMMERREADY(identity));
    EXPECT_EQ(identity.firmwareType, kZemboFirmware);
    EXPECT_EQ(identity.firmwareVersion, 30);
    EXPECT_EQ(identity.bootloaderVersion, 5);
    EXPECT_EQ(identity.flashCode, 38);
    EXPECT_EQ(identity.slotCount, 4);

    std::vector<uint8_t> expected{192, 192, 192, 192};
    expected.insert(expected.end(), shared::kResyncPattern.begin(), shared::kResyncPattern.end());
    expected.insert(expected.end(), {192, 192, 192, 192, 192, 193, 194});
    EXPECT_EQ(peer.waitForReceived(expected.size(), std::chrono::seconds(2)), expected);
}

TEST_F(IdentifyOverPty, BoxInItsBootloader) {
    PtyPeer peer(pty, [](uint8_t b) {
        return b == 241 ? std::vector<uint8_t>{10} : std::vector<uint8_t>{};
    });
    ASSERT_TRUE(box.TESTPROGRAMMERREADY(identity));
    EXPECT_EQ(identity.firmwareType, kZemboBootloader);
}

// Garbage in the line before the box answers must not be taken for the
// answer: it is purged ahead of 193. It is in the line before the first
// byte goes out, so no thread's timing decides whether it is there in time.
TEST_F(IdentifyOverPty, GarbageAheadOfTheAnswerIsIgnored) {
    PtyPeer peer(pty, programmerAnswer);
    pty.write({164, 0x55});
    ASSERT_TRUE(box.TESTPROGRAMMERREADY(identity));
    EXPECT_EQ(identity.firmwareVersion, 30);
}

// Four attempts of 20 ms sleeps and 30 ms waits and the probe: about a
// quarter of a second, and well under the 2.5 s that 500 ms waits would take.
TEST_F(IdentifyOverPty, SilentLineGivesUpAfterAQuarterSecond) {
    const auto start = Clock::now();
    EXPECT_FALSE(box.TESTPROGRAMMERREADY(identity));
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_GE(took, 230);
    EXPECT_LT(took, 2000);
    EXPECT_EQ(identity.firmwareType, -1);
}

}  // namespace
}  // namespace zembo::testing
