// The link's waits hand control to the pump hook about every 20 ms: the
// window stays responsive through long time-outs, while the wire, the total
// time-outs and replies that are already there stay exactly as without it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/link.h"
#include "tests/link/fakes.h"

namespace zembo::testing {
namespace {

using ::testing::ElementsAre;

// Builds the transcript of a wait that finds nothing for some slices: each silent 20 ms receive is
// followed by one pump, and `last` closes the wait with no pump after it. For example,
// repeatSlices(24, "rx20=-1") gives 25 receives of 20 ms, 500 ms in all, with 24 pumps between
// them.
Transcript repeatSlices(int slices, const std::string& last) {
    Transcript out;
    for (int i = 0; i < slices; ++i) {
        out.push_back("rx20=-1");
        out.push_back("pump");
    }
    out.push_back(last);
    return out;
}

// Uses a serial link: NoD2xx leaves the USB search nothing to find, so open() connects the
// scripted port.
class PumpedSerialLink : public ::testing::Test {
  protected:
    void SetUp() override {
        link.create();
        link.open(1, 115200);
        // Cleared after open() so that each test sees only its own events, not the port's close,
        // connect and configure.
        t.clear();
    }
    // The hook both counts its calls and writes "pump" into the same transcript as the receives,
    // so the order of slices and pumps can be checked.
    void installPump() {
        link.setPump([this] {
            ++pumps;
            t.push_back("pump");
        });
    }

    Transcript t;
    FakeSerialPort serial{t};
    FakeClock clock{t};
    NoD2xx usb;
    CollectingLog log;
    // Members are built in declaration order, and link comes last, so the transcript, port, clock,
    // USB layer and log it is given already exist.
    Link link{borrowSerialPort(serial), usb, log, &clock};
    int pumps = 0;
};

// replies scripts the port for the pumped run, one entry per slice; result is what the receive
// must return.
struct WaitCase {
    const char* name;
    std::function<int32_t(Link&)> receive;
    std::vector<int> replies;
    int32_t result;
    Transcript withoutPump;
    Transcript withPump;
};

// Each receive waits the same total time-out, in slices of at most 20 ms
// with the hook between them; a reply already there is taken at once.
TEST_F(PumpedSerialLink, ReceivesWaitInSlicesWithThePumpBetween) {
    // Traced case: "reply after 60 ms" scripts -1, -1, -1, 9, so three silent slices each hand
    // control to the pump and the fourth slice returns 9: repeatSlices(3, "rx20=9").
    const std::vector<WaitCase> cases = {
        {"INCOM silent: 25 slices of 20 ms",
         [](Link& l) { return l.receive(); },
         {},
         -1,
         {"rx500=-1"},
         repeatSlices(24, "rx20=-1")},
        {"INCOM reply already there: no pump",
         [](Link& l) { return l.receive(); },
         {7},
         7,
         {"rx500=7"},
         {"rx20=7"}},
        {"INCOM reply after 60 ms",
         [](Link& l) { return l.receive(); },
         {-1, -1, -1, 9},
         9,
         {"rx500=9"},
         repeatSlices(3, "rx20=9")},
        {"INCOMFST: 20 + 10 ms",
         [](Link& l) { return l.receiveFast(); },
         {},
         -1,
         {"rx30=-1"},
         {"rx20=-1", "pump", "rx10=-1"}},
        {"INCOMDLY 45: 20 + 20 + 5 ms",
         [](Link& l) { return l.receiveWithin(45); },
         {},
         -1,
         {"rx45=-1"},
         {"rx20=-1", "pump", "rx20=-1", "pump", "rx5=-1"}},
        {"INCOMDLY 10000: 500 slices",
         [](Link& l) { return l.receiveWithin(10000); },
         {},
         -1,
         {"rx10000=-1"},
         repeatSlices(499, "rx20=-1")},
    };
    for (const auto& c : cases) {
        for (bool pumped : {false, true}) {
            // Removes any hook left by the previous run, so the unpumped run really has none.
            link.setPump({});
            if (pumped) {
                installPump();
            }
            // Without the pump a scripted time-out is one receive; with it,
            // each slice takes one entry.
            std::vector<int> replies = c.replies;
            // For example, {-1, -1, -1, 9} becomes {9}, and the single 500 ms receive returns 9 at
            // once. An empty script stays empty.
            if (!pumped && !replies.empty() && replies.back() >= 0) {
                replies = {replies.back()};
            }
            serial.reply(replies);
            t.clear();
            EXPECT_EQ(c.receive(link), c.result) << c.name;
            EXPECT_EQ(t, pumped ? c.withPump : c.withoutPump) << c.name << " pumped " << pumped;
            // Drains any scripted replies the run did not use, so they cannot answer the next
            // case.
            while (serial.repliesLeft() > 0) {
                link.receive();
            }
        }
    }
}

// Without a hook the delay is one sleep. With a hook, 50 ms becomes 20 + 20 + 10 with a pump
// between slices, and the total slept time is unchanged.
TEST_F(PumpedSerialLink, DelayKeepsItsLengthAndPumps) {
    link.delayMs(100);
    EXPECT_THAT(t, ElementsAre("sleep 100"));
    installPump();
    t.clear();
    const int64_t before = clock.sleptMs();
    link.delayMs(50);
    EXPECT_THAT(t, ElementsAre("sleep 20", "pump", "sleep 20", "pump", "sleep 10"));
    EXPECT_EQ(clock.sleptMs() - before, 50);
    t.clear();
    link.delayMs(500);
    // 500 ms is 25 slices of 20 ms with 24 pumps between them, which brings the total since
    // `before` to 550.
    EXPECT_EQ(countEvents(t, "pump"), 24);
    EXPECT_EQ(clock.sleptMs() - before, 550);
}

// Only the sent bytes are compared; the receive transcripts differ on purpose between the two
// runs.
TEST_F(PumpedSerialLink, WireUnchangedByThePump) {
    auto exchange = [this] {
        serial.reply({-1, 5});
        link.send(192);
        link.send4(1, 2, 3, 4);
        link.receiveFast();
        link.receive();
        link.clearInput();
        link.send(193);
    };
    exchange();
    const auto plain = sentBytes(t);
    t.clear();
    installPump();
    exchange();
    EXPECT_EQ(sentBytes(t), plain);
    // Shows that the hook really ran during the second exchange, so equal bytes are not a trivial
    // result.
    EXPECT_GT(pumps, 0);
}

// A hook that waits on the link itself is not entered again from inside.
TEST_F(PumpedSerialLink, PumpIsNotReentered) {
    int depth = 0;
    int deepest = 0;
    link.setPump([&] {
        ++depth;
        deepest = std::max(deepest, depth);
        // receiveFast waits in slices of its own; if it called the hook again, depth would reach
        // 2.
        link.receiveFast();
        --depth;
    });
    EXPECT_EQ(link.receive(), -1);
    EXPECT_EQ(deepest, 1);
}

// One "ZEMBO" device is plugged in before open(), so the link runs over the fake USB layer rather
// than the serial port.
class PumpedUsbLink : public ::testing::Test {
  protected:
    void SetUp() override {
        link.create();
        FakeUsbDevice d;
        d.description = "ZEMBO";
        usb.devices.push_back(d);
        link.open(1, 115200);
        clock.recordShortSleeps = false;
        link.setPump([this] { ++pumps; });
    }

    Transcript t;
    FakeSerialPort serial{t};
    FakeClock clock{t};
    FakeD2xx usb;
    CollectingLog log;
    Link link{borrowSerialPort(serial), usb, log, &clock};
    int pumps = 0;
};

// The poll loop sleeps the full 500 ms and pumps 20 to 25 times, which is about once per 20 ms of
// waiting.
TEST_F(PumpedUsbLink, PollLoopPumpsWhileItWaits) {
    ASSERT_TRUE(link.usesUsbChip());
    const int64_t before = clock.sleptMs();
    EXPECT_EQ(link.receive(), -1);
    EXPECT_EQ(clock.sleptMs() - before, 500);
    EXPECT_GE(pumps, 20);
    EXPECT_LE(pumps, 25);
}

// A byte already queued is returned with no pump. After 45 empty polls of 1 ms each, the wait has
// crossed 20 ms and 40 ms, so the hook runs exactly twice.
TEST_F(PumpedUsbLink, QueuedReplyIsTakenWithoutPump) {
    usb.devices[0].inbound = {0x53};
    EXPECT_EQ(link.receive(), 0x53);
    EXPECT_EQ(pumps, 0);
    usb.devices[0].inbound = {0x06};
    usb.devices[0].emptyPolls = 45;
    EXPECT_EQ(link.receive(), 0x06);
    EXPECT_EQ(pumps, 2);
}

}  // namespace
}  // namespace zembo::testing
