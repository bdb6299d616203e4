// The box's command protocol, byte for byte: every case runs routines
// against a scripted port and compares everything that crossed the link
// (sends with their write boundaries, receives with their time-outs,
// purges and waits) with the expected transcript.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <ostream>

#include "core/box_identity.h"
#include "core/job.h"
#include "core/key_slot_list.h"
#include "core/processors.h"
#include "core/settings.h"
#include "core/shared_values.h"
#include "protocol/box_protocol.h"
#include "tests/link/fakes.h"

namespace zembo::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The protocol on a link whose serial port is scripted; the link is open
// on COM1 and the transcript starts empty.
class ProtocolFixture : public ::testing::Test {
  public:
    // Opening the link writes events of its own. Clearing the transcript afterwards keeps the
    // expected wires free of them. Port 2 is where BOOTLOADERSTARTEN must reconnect (COM2). The
    // ATmega328 default is the processor with an extended fuse that
    // FusesLeaveTheAddressToBeSentAgain relies on.
    ProtocolFixture() {
        link.create();
        link.open(1, 115200);
        t.clear();
        settings.port = 2;
        settings.baud = 115200;
        job.processor = kATmega328;
    }

    // One transcript is shared by the port and the clock, so sends, receives, purges and sleeps
    // land in a single ordered list. Members are built in declaration order, so t, port and clock
    // must stay above link.
    Transcript t;
    FakeSerialPort port{t};
    FakeClock clock{t};
    NoD2xx usb;
    CollectingLog log;
    // The link uses the scripted port and the fake clock, so no real device or real sleep is
    // involved.
    Link link{borrowSerialPort(port), usb, log, &clock};
    Settings settings;
    Job job;
    BoxIdentity identity;
    KeySlotList slots;
    BoxProtocol box{link, log};
};

// One parameterised case: the replies fed to the port, the routine to run, and the wire that must
// result.
struct WireCase {
    std::string name;
    std::vector<int> replies;  // the box's answers in order; -1 = silence
    std::function<void(ProtocolFixture&)> act;
    Wire expected;
};

// Shown by test listings instead of the object's bytes.
void PrintTo(const WireCase& c, std::ostream* os) {
    *os << c.name;
}

class ProtocolWire : public ProtocolFixture, public ::testing::WithParamInterface<WireCase> {};

// The replies are queued before the routine runs. A case passes only when the transcript matches
// exactly and every queued reply has been consumed, so a missing receive fails as surely as an
// extra one.
TEST_P(ProtocolWire, Transcript) {
    const WireCase& c = GetParam();
    port.reply(c.replies);
    c.act(*this);
    EXPECT_EQ(t, c.expected.events());
    EXPECT_EQ(port.repliesLeft(), 0u) << "every scripted reply must have been read";
}

// ---- pieces of expected transcripts ----

std::vector<int> resync() {
    // The shared resync pattern as ints, so it can be fed to txEach like the other byte lists.
    return {shared::kResyncPattern.begin(), shared::kResyncPattern.end()};
}

// One identification attempt: purge, four 192s, 10 ms, the resync pattern, five 192s, 10 ms,
// purge, then 193 on its own and one 30 ms receive. The two sleeps make 20 ms per attempt, which
// gives the 80 ms of four silent attempts.
Wire attempt(int answer) {
    Wire w;
    w.purge().txEach({192, 192, 192, 192}).sleep(10).txEach(resync());
    w.txEach({192, 192, 192, 192, 192}).sleep(10).purge().tx({193}).rx(30, answer);
    return w;
}

// After an accepted 193, a single 194 asks for four values, each read with its own 30 ms receive.
Wire parameters(int vers, int blvers, int flashcode, int slots) {
    Wire w;
    w.tx({194}).rx(30, vers).rx(30, blvers).rx(30, flashcode).rx(30, slots);
    return w;
}

// Identification on the first attempt. kIdentifyReplies supplies exactly the replies this wire
// reads, in the same order.
Wire identified() {
    return Wire().append(attempt(164)).append(parameters(30, 5, 38, 16));
}
const std::vector<int> kIdentifyReplies{164, 30, 5, 38, 16};

// Test names may hold only letters, digits and underscores, so silence (-1) is named "Silence".
std::string replyName(int reply) {
    return reply < 0 ? "Silence" : std::to_string(reply);
}

// a is taken by value, so the caller's vector is left as it was.
std::vector<int> concat(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each of the 24 address bits is sent in three commands of one byte each: 240 with the low byte,
// 241 with the middle, 249 with the high. For 256 that gives 240 0 241 1 249 0.
Wire address(int adr) {
    return Wire().txEach({240, adr & 255, 241, (adr >> 8) & 255, 249, (adr >> 16) & 255});
}

// Values fill the block from the front; the remaining entries stay zero.
Block32 block(std::vector<int> values) {
    Block32 b{};
    for (std::size_t i = 0; i < values.size(); ++i) {
        b[i] = values[i];
    }
    return b;
}

// The command byte followed by the low byte of each of the 32 entries. Callers send it with tx, so
// it must appear as one write.
std::vector<int> blockWrite(int command, const Block32& b) {
    std::vector<int> bytes{command};
    for (int32_t v : b) {
        bytes.push_back(v & 255);
    }
    return bytes;
}

// After a rejected checksum: the resync pattern, three 192s, then a purge.
Wire resyncWire() {
    return Wire().txEach(resync()).txEach({192, 192, 192}).purge();
}

// Levels for consecutive channels from `first`, as SETDMXDATABYTE sends them
// when the channel must be sent first.
Wire dmxLevels(int first, const std::vector<int>& levels) {
    // The channel goes out in two 7-bit halves, 224 with bits 0–6 and 235 with bits 7–13. Each
    // level is then sent as 236 or 237 depending on its top bit, followed by its low 7 bits. So
    // 255 becomes 237 127.
    Wire w;
    w.txEach({224, first & 127, 235, (first >> 7) & 127});
    for (int v : levels) {
        w.txEach({v & 128 ? 237 : 236, v & 127});
    }
    return w;
}

// The DMX bootloader sequence: 205, then 512 zero levels from channel 0, then the guard, 5, the
// code and the device type from channel 0. After that comes 197, a wait, 196; then zero levels
// again and a second 197, wait, 196. A zero offWait or lastWait adds no sleep event at all.
Wire bootloaderFrames(int code, int gtyp, int firstWait, int offWait, int secondWait,
                      int lastWait) {
    const std::vector<int> zeros(512, 0);
    std::vector<int> frame{shared::kBootloaderGuard.begin(), shared::kBootloaderGuard.end()};
    frame.insert(frame.end(), {5, code, gtyp});
    Wire w;
    w.tx({205}).append(dmxLevels(0, zeros)).append(dmxLevels(0, frame));
    w.tx({197}).sleep(firstWait).tx({196});
    if (offWait) {
        w.sleep(offWait);
    }
    w.append(dmxLevels(0, zeros)).tx({197}).sleep(secondWait).tx({196});
    if (lastWait) {
        w.sleep(lastWait);
    }
    return w;
}

// A tunnel byte is 238 or 239 depending on bit 7, then the low 7 bits; 240 becomes 239 112.
Wire tunnelByte(int b) {
    return Wire().txEach({b & 128 ? 239 : 238, b & 127});
}

// ---- identification and working modes ----

std::vector<WireCase> identificationCases() {
    std::vector<WireCase> cases;

    cases.push_back({"IdentifyAtFirstAttempt", kIdentifyReplies,
                     [](ProtocolFixture& f) {
                         EXPECT_TRUE(f.box.TESTPROGRAMMERREADY(f.identity));
                         EXPECT_EQ(f.identity.firmwareType, kZemboFirmware);
                         EXPECT_EQ(f.identity.firmwareVersion, 30);
                         EXPECT_EQ(f.identity.bootloaderVersion, 5);
                         EXPECT_EQ(f.identity.flashCode, 38);
                         EXPECT_EQ(f.identity.slotCount, 16);
                         // Identification leaves the target address mirror unknown (-1), so the
                         // next target access sends its address.
                         EXPECT_EQ(f.box.currentAddress, -1);
                     },
                     identified()});

    // Silence and the wrong answer 99 each cost one full attempt. The third attempt's 164 is
    // accepted, and only then is 194 sent.
    cases.push_back({"IdentifyAtThirdAttempt",
                     {-1, 99, 164, 31, 6, 40, 4},
                     [](ProtocolFixture& f) {
                         EXPECT_TRUE(f.box.INITPROGRAMMER(f.identity));
                         EXPECT_EQ(f.identity.flashCode, 40);
                         EXPECT_EQ(f.identity.slotCount, 4);
                     },
                     Wire()
                         .append(attempt(-1))
                         .append(attempt(99))
                         .append(attempt(164))
                         .append(parameters(31, 6, 40, 4))});

    // Four silent attempts lead to the probe 241. The answer 10 marks a bootloader, and the
    // routine still returns true. The firmware version and flash code become 0 and the slot count
    // 16. The preset bootloader version 7 is left as it was.
    cases.push_back({"BootloaderAnswersTheProbe",
                     {-1, -1, -1, -1, 10},
                     [](ProtocolFixture& f) {
                         f.identity.firmwareVersion = 30;
                         f.identity.bootloaderVersion = 7;
                         f.identity.flashCode = 40;
                         f.identity.slotCount = 4;
                         EXPECT_TRUE(f.box.TESTPROGRAMMERREADY(f.identity));
                         EXPECT_EQ(f.identity.firmwareType, kZemboBootloader);
                         EXPECT_EQ(f.identity.firmwareVersion, 0);
                         EXPECT_EQ(f.identity.bootloaderVersion, 7);
                         EXPECT_EQ(f.identity.flashCode, 0);
                         EXPECT_EQ(f.identity.slotCount, 16);
                     },
                     Wire()
                         .append(attempt(-1))
                         .append(attempt(-1))
                         .append(attempt(-1))
                         .append(attempt(-1))
                         .tx({241})
                         .rx(30, 10)});

    // All four attempts are answered with 162 and the probe with 0. The result is false, yet
    // firmwareType still records the old programmer.
    cases.push_back({"OldProgrammerIsNotTaken",
                     {162, 162, 162, 162, 0},
                     [](ProtocolFixture& f) {
                         EXPECT_FALSE(f.box.TESTPROGRAMMERREADY(f.identity));
                         EXPECT_EQ(f.identity.firmwareType, kStandard8kProgrammer);
                     },
                     Wire()
                         .append(attempt(162))
                         .append(attempt(162))
                         .append(attempt(162))
                         .append(attempt(162))
                         .tx({241})
                         .rx(30, 0)});

    // A silent line: 4 x 20 ms of sleeps and 5 receives of 30 ms.
    cases.push_back({"SilentLineTakesAQuarterSecond",
                     {},
                     [](ProtocolFixture& f) {
                         EXPECT_FALSE(f.box.TESTPROGRAMMERREADY(f.identity));
                         EXPECT_EQ(f.identity.firmwareType, -1);
                         // Only the attempts' sleeps count as slept time. The 30 ms receives are
                         // waits on the port, not clock sleeps.
                         EXPECT_EQ(f.clock.sleptMs(), 80);
                     },
                     Wire()
                         .append(attempt(-1))
                         .append(attempt(-1))
                         .append(attempt(-1))
                         .append(attempt(-1))
                         .tx({241})
                         .rx(30, -1)});

    // Of the slot bytes tried, only 4 is kept. 8, 16 and silence all give 16.
    for (auto [slots, expected] : {std::pair{4, 4}, {8, 16}, {16, 16}, {-1, 16}}) {
        cases.push_back({"SlotCountByte" + replyName(slots),
                         {164, 30, 5, 38, slots},
                         [want = expected](ProtocolFixture& f) {
                             EXPECT_TRUE(f.box.INITPROGRAMMER(f.identity));
                             EXPECT_EQ(f.identity.slotCount, want);
                         },
                         Wire().append(attempt(164)).append(parameters(30, 5, 38, slots))});
    }

    // A missing parameter byte leaves -1 in that field, except the slot count, which falls back to
    // 16. Identification still succeeds.
    cases.push_back({"MissingParametersAreMinusOne",
                     {164, 30, -1, -1, -1},
                     [](ProtocolFixture& f) {
                         EXPECT_TRUE(f.box.INITPROGRAMMER(f.identity));
                         EXPECT_EQ(f.identity.firmwareVersion, 30);
                         EXPECT_EQ(f.identity.bootloaderVersion, -1);
                         EXPECT_EQ(f.identity.flashCode, -1);
                         EXPECT_EQ(f.identity.slotCount, 16);
                     },
                     Wire().append(attempt(164)).append(parameters(30, -1, -1, -1))});

    // Input that lingers from before is discarded ahead of every 193.
    cases.push_back({"StaleInputIsPurgedBeforeIdentify", kIdentifyReplies,
                     [](ProtocolFixture& f) {
                         // The bytes sit in the port before the first send. The expected wire is
                         // the plain identified() one, so the purge drops them and none is read as
                         // an answer.
                         f.port.stale({0x55, 0xAA});
                         EXPECT_TRUE(f.box.INITPROGRAMMER(f.identity));
                     },
                     identified()});

    // After identification, 208 is preceded by three 192s, 10 ms and a purge, and its answer is
    // awaited for 500 ms. In this case the answer is 83.
    cases.push_back({"InitProgModeWithTarget", concat(kIdentifyReplies, {83}),
                     [](ProtocolFixture& f) { EXPECT_TRUE(f.box.INITPROGMODE(f.identity)); },
                     Wire()
                         .append(identified())
                         .txEach({192, 192, 192})
                         .sleep(10)
                         .purge()
                         .tx({208})
                         .rx(500, 83)});

    // When 208 gets no answer, the routine returns false after a further 100 ms sleep and a purge.
    cases.push_back({"InitProgModeWithoutTarget", concat(kIdentifyReplies, {-1}),
                     [](ProtocolFixture& f) { EXPECT_FALSE(f.box.INITPROGMODE(f.identity)); },
                     Wire()
                         .append(identified())
                         .txEach({192, 192, 192})
                         .sleep(10)
                         .purge()
                         .tx({208})
                         .rx(500, -1)
                         .sleep(100)
                         .purge()});

    // The routine stops after identification fails, so no 208 is sent and no 500 ms receive
    // happens.
    cases.push_back({"InitProgModeWithoutBoxSendsNo208",
                     {},
                     [](ProtocolFixture& f) { EXPECT_FALSE(f.box.INITPROGMODE(f.identity)); },
                     Wire()
                         .append(attempt(-1))
                         .append(attempt(-1))
                         .append(attempt(-1))
                         .append(attempt(-1))
                         .tx({241})
                         .rx(30, -1)});

    cases.push_back({"ReleaseReset",
                     {},
                     [](ProtocolFixture& f) {
                         // RELEASERESET and STOPAVR both forget the mirrored address, whatever it
                         // held.
                         f.box.currentAddress = 100;
                         f.box.RELEASERESET();
                         EXPECT_EQ(f.box.currentAddress, -1);
                     },
                     Wire().tx({209}).sleep(10)});

    cases.push_back({"StopAvrReadsTheIgnoredReply",
                     {0},
                     [](ProtocolFixture& f) {
                         f.box.currentAddress = 100;
                         f.box.STOPAVR();
                         EXPECT_EQ(f.box.currentAddress, -1);
                     },
                     Wire().tx({208}).rx(500, 0)});

    // The link is closed twice with 200 ms between. It is then reconnected on the settings' port 2
    // at the stored baud rate. After another 200 ms and a purge, 192, 192 and 202 are sent with 20
    // ms gaps, followed by a 3 s wait.
    cases.push_back({"BootloaderStartReopensOnTheStoredPort",
                     {},
                     [](ProtocolFixture& f) {
                         f.box.currentAddress = 100;
                         f.box.BOOTLOADERSTARTEN(f.settings.port, f.settings.baud);
                         EXPECT_EQ(f.box.currentAddress, -1);
                     },
                     Wire()
                         .event("close")
                         .sleep(200)
                         .event("close")
                         .event("connect COM2")
                         .event("configure 115200")
                         .sleep(200)
                         .purge()
                         .tx({192})
                         .sleep(20)
                         .tx({192})
                         .sleep(20)
                         .tx({202})
                         .sleep(3000)});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Identification, ProtocolWire, ::testing::ValuesIn(identificationCases()),
                         [](const auto& test) { return test.param.name; });

// ---- in-system programming ----

std::vector<WireCase> targetCases() {
    std::vector<WireCase> cases;

    // Address 0 is always sent, even when the mirror says 0.
    cases.push_back(
        {"ReadByteZeroTwice",
         {1, 2},
         [](ProtocolFixture& f) {
             EXPECT_EQ(f.box.READAVRBYTE(0), 1);
             EXPECT_EQ(f.box.READAVRBYTE(0), 2);
         },
         Wire().append(address(0)).tx({211}).rx(500, 1).append(address(0)).tx({211}).rx(500, 2)});

    // Each successful read advances the mirror by one. Reads at 6 and 7 therefore find it equal
    // and send only 211, and after the read at 7 the mirror is 8.
    cases.push_back({"ConsecutiveReadsSendTheAddressOnce",
                     {10, 11, 12},
                     [](ProtocolFixture& f) {
                         EXPECT_EQ(f.box.READAVRBYTE(5), 10);
                         EXPECT_EQ(f.box.READAVRBYTE(6), 11);
                         EXPECT_EQ(f.box.READAVRBYTE(7), 12);
                         EXPECT_EQ(f.box.currentAddress, 8);
                     },
                     Wire()
                         .append(address(5))
                         .tx({211})
                         .rx(500, 10)
                         .tx({211})
                         .rx(500, 11)
                         .tx({211})
                         .rx(500, 12)});

    cases.push_back({"AddressZeroIsSentEvenWhenTheMirrorSaysZero",
                     {3},
                     [](ProtocolFixture& f) {
                         f.box.currentAddress = 0;
                         EXPECT_EQ(f.box.READAVRBYTE(0), 3);
                     },
                     Wire().append(address(0)).tx({211}).rx(500, 3)});

    cases.push_back({"ReadByte256",
                     {0xFF},
                     [](ProtocolFixture& f) { EXPECT_EQ(f.box.READAVRBYTE(256), 0xFF); },
                     Wire().txEach({240, 0, 241, 1, 249, 0, 211}).rx(500, 0xFF)});

    // Reading one address twice is not consecutive: after the first read the mirror holds
    // 0x123457, so the address is sent again.
    cases.push_back({"NonConsecutiveReadSendsTheAddress",
                     {1, 2},
                     [](ProtocolFixture& f) {
                         f.box.READAVRBYTE(0x123456);
                         f.box.READAVRBYTE(0x123456);
                     },
                     Wire()
                         .txEach({240, 0x56, 241, 0x34, 249, 0x12, 211})
                         .rx(500, 1)
                         .txEach({240, 0x56, 241, 0x34, 249, 0x12, 211})
                         .rx(500, 2)});

    // After a reply that never came the box's address is not known.
    cases.push_back(
        {"MissingReplyMakesTheNextReadSendItsAddress",
         {-1, 7},
         [](ProtocolFixture& f) {
             EXPECT_EQ(f.box.READAVRBYTE(5), -1);
             EXPECT_EQ(f.box.READAVRBYTE(6), 7);
         },
         Wire().append(address(5)).tx({211}).rx(500, -1).append(address(6)).tx({211}).rx(500, 7)});

    // The address is sent once; each write is 242 and the data byte, and the routine returns the
    // box's reply.
    cases.push_back({"ProgByteSendsAddressThenDataOnce",
                     {0xA5, 0x5A},
                     [](ProtocolFixture& f) {
                         EXPECT_EQ(f.box.PROGAVRBYTE(0x012345, 0xA5), 0xA5);
                         EXPECT_EQ(f.box.PROGAVRBYTE(0x012346, 0x5A), 0x5A);
                     },
                     Wire()
                         .append(address(0x012345))
                         .txEach({242, 0xA5})
                         .rx(500, 0xA5)
                         .txEach({242, 0x5A})
                         .rx(500, 0x5A)});

    // The mirror already equals 64, so no address goes out. The reply must equal the low byte of
    // the page's sum: 8 × 255 = 2040, and 2040 & 255 = 248. 247 and silence are rejected.
    for (auto [reply, ok] : {std::pair{248, true}, {247, false}, {-1, false}}) {
        cases.push_back(
            {"Page255ExpectsChecksum248Reply" + replyName(reply),
             {reply},
             [accepted = ok](ProtocolFixture& f) {
                 f.box.currentAddress = 64;
                 EXPECT_EQ(f.box.MOVEAVRPAGE(64, block({255, 255, 255, 255, 255, 255, 255, 255})),
                           accepted);
             },
             Wire().txEach({245, 255, 255, 255, 255, 255, 255, 255, 255}).rx(500, reply)});
    }

    cases.push_back({"PageLoadsAfterInitProgMode", concat(kIdentifyReplies, {83, 36, 64}),
                     [](ProtocolFixture& f) {
                         ASSERT_TRUE(f.box.INITPROGMODE(f.identity));
                         // INITPROGMODE leaves the mirror unknown, so address 512 is sent (240 0
                         // 241 2 249 0). Each page then adds 8, and the second page follows
                         // without an address. The checksums are 1+…+8 = 36 and 8 × 8 = 64.
                         EXPECT_TRUE(f.box.MOVEAVRPAGE(512, block({1, 2, 3, 4, 5, 6, 7, 8})));
                         EXPECT_TRUE(f.box.MOVEAVRPAGE(520, block({8, 8, 8, 8, 8, 8, 8, 8})));
                         EXPECT_EQ(f.box.currentAddress, 528);
                     },
                     Wire()
                         .append(identified())
                         .txEach({192, 192, 192})
                         .sleep(10)
                         .purge()
                         .tx({208})
                         .rx(500, 83)
                         .txEach({240, 0, 241, 2, 249, 0})
                         .txEach({245, 1, 2, 3, 4, 5, 6, 7, 8})
                         .rx(500, 36)
                         .txEach({245, 8, 8, 8, 8, 8, 8, 8, 8})
                         .rx(500, 64)});

    // The reply to 216 is read but does not affect anything.
    cases.push_back({"ProgPageReadsTheIgnoredReply",
                     {0x99},
                     [](ProtocolFixture& f) { f.box.PROGAVRPAGE(); },
                     Wire().tx({216}).rx(500, 0x99)});

    // The 100 ms wait after 210 comes even when the reply is missing.
    cases.push_back({"EraseWaitsAfterTheReply",
                     {-1},
                     [](ProtocolFixture& f) { f.box.ERASEAVR(); },
                     Wire().tx({210}).rx(500, -1).sleep(100)});

    cases.push_back({"FusesWithoutExtendedFuse",
                     {0, 0},
                     [](ProtocolFixture& f) {
                         f.job.processor = kATmega8;
                         // The third argument goes with 244 172 241 160 240 0 246 and the second
                         // with 241 168 246. This processor sends no third instruction, so the
                         // first argument is never sent.
                         f.box.PROGFUSEBITS(f.job.processor, 255, 217, 225);
                     },
                     Wire()
                         .purge()
                         .txEach({244, 172, 241, 160, 240, 0, 246, 225})
                         .rx(500, 0)
                         .txEach({241, 168, 246, 217})
                         .rx(500, 0)});

    cases.push_back({"FusesWithExtendedFuse",
                     {0, 0, 0},
                     [](ProtocolFixture& f) {
                         f.job.processor = kATmega328;
                         // This processor adds 241 164 246 with the first argument.
                         f.box.PROGFUSEBITS(f.job.processor, 0xFD, 0xD9, 0xE2);
                     },
                     Wire()
                         .purge()
                         .txEach({244, 172, 241, 160, 240, 0, 246, 0xE2})
                         .rx(500, 0)
                         .txEach({241, 168, 246, 0xD9})
                         .rx(500, 0)
                         .txEach({241, 164, 246, 0xFD})
                         .rx(500, 0)});

    cases.push_back({"FusesOfClassicProcessorOnlyPurge",
                     {},
                     [](ProtocolFixture& f) {
                         // For this processor PROGFUSEBITS purges and sends nothing.
                         f.job.processor = kAT90S2313;
                         f.box.PROGFUSEBITS(f.job.processor, 255, 217, 225);
                     },
                     Wire().purge()});

    cases.push_back({"LockBitsByInstruction",
                     {0},
                     [](ProtocolFixture& f) {
                         f.job.processor = kATmega8;
                         // Here the lock byte goes out as a full 244 172 241 224 240 0 246
                         // instruction, while the classic processor below uses the short 243
                         // command.
                         f.box.PROGAVRLOCK(f.job.processor, 252);
                     },
                     Wire().txEach({244, 172, 241, 224, 240, 0, 246, 252}).rx(500, 0)});

    cases.push_back({"LockBitsOfClassicProcessor",
                     {0},
                     [](ProtocolFixture& f) {
                         f.job.processor = kAT90S8515;
                         f.box.PROGAVRLOCK(f.job.processor, 224);
                     },
                     Wire().txEach({243, 224}).rx(500, 0)});

    cases.push_back({"SignatureWithoutTargetIsZero",
                     {0, 255, 255, 255},
                     [](ProtocolFixture& f) { EXPECT_EQ(f.box.READSIGNATURE(), 0); },
                     Wire()
                         .tx({208})
                         .rx(500, 0)
                         .txEach({244, 48, 241, 0, 240, 0, 215})
                         .rx(500, 255)
                         .txEach({240, 1, 215})
                         .rx(500, 255)
                         .txEach({240, 2, 215})
                         .rx(500, 255)});

    cases.push_back({"SignatureOfATarget",
                     {83, 0x1E, 0x95, 0x0F},
                     [](ProtocolFixture& f) { EXPECT_EQ(f.box.READSIGNATURE(), 0x0F951E); },
                     Wire()
                         .tx({208})
                         .rx(500, 83)
                         .txEach({244, 48, 241, 0, 240, 0, 215})
                         .rx(500, 0x1E)
                         .txEach({240, 1, 215})
                         .rx(500, 0x95)
                         .txEach({240, 2, 215})
                         .rx(500, 0x0F)});

    cases.push_back({"SignatureWithoutBox",
                     {-1},
                     [](ProtocolFixture& f) { EXPECT_EQ(f.box.READSIGNATURE(), -2); },
                     Wire().tx({208}).rx(500, -1)});

    cases.push_back({"SignatureByteMissing",
                     {83, 0x1E, -1},
                     [](ProtocolFixture& f) { EXPECT_EQ(f.box.READSIGNATURE(), -1); },
                     Wire()
                         .tx({208})
                         .rx(500, 83)
                         .txEach({244, 48, 241, 0, 240, 0, 215})
                         .rx(500, 0x1E)
                         .txEach({240, 1, 215})
                         .rx(500, -1)});

    // 208 and the raw instructions move the box's address registers; the
    // next read must not trust the mirror.
    cases.push_back({"SignatureLeavesTheAddressToBeSentAgain",
                     {1, 83, 0x1E, 0x95, 0x0F, 2},
                     [](ProtocolFixture& f) {
                         // The mirror is 6 after this read. The read at 6 below still sends its
                         // address, because READSIGNATURE reset the mirror.
                         f.box.READAVRBYTE(5);
                         f.box.READSIGNATURE();
                         f.box.READAVRBYTE(6);
                     },
                     Wire()
                         .append(address(5))
                         .tx({211})
                         .rx(500, 1)
                         .tx({208})
                         .rx(500, 83)
                         .txEach({244, 48, 241, 0, 240, 0, 215})
                         .rx(500, 0x1E)
                         .txEach({240, 1, 215})
                         .rx(500, 0x95)
                         .txEach({240, 2, 215})
                         .rx(500, 0x0F)
                         .append(address(6))
                         .tx({211})
                         .rx(500, 2)});

    // Read Lock Bits, then a read at the mirrored address: the raw
    // instruction moved the box's address registers, so it is sent again.
    cases.push_back({"LockByteThenTheAddressAgain",
                     {1, 0xFC, 2},
                     [](ProtocolFixture& f) {
                         f.box.READAVRBYTE(5);
                         EXPECT_EQ(f.box.READAVRLOCK(), 0xFC);
                         f.box.READAVRBYTE(6);
                     },
                     Wire()
                         .append(address(5))
                         .tx({211})
                         .rx(500, 1)
                         .txEach({244, 88, 241, 0, 240, 0, 215})
                         .rx(500, 0xFC)
                         .append(address(6))
                         .tx({211})
                         .rx(500, 2)});

    // A missing lock byte gives -1.
    cases.push_back({"LockByteMissing",
                     {-1},
                     [](ProtocolFixture& f) { EXPECT_EQ(f.box.READAVRLOCK(), -1); },
                     Wire().txEach({244, 88, 241, 0, 240, 0, 215}).rx(500, -1)});

    cases.push_back({"FusesLeaveTheAddressToBeSentAgain",
                     {0, 0, 0, 9},
                     [](ProtocolFixture& f) {
                         // The mirror is set to 6 before PROGFUSEBITS, so address(6) in the wire
                         // shows that the fuse writes cleared it. The processor is the fixture's
                         // ATmega328, hence three fuse instructions.
                         f.box.currentAddress = 6;
                         f.box.PROGFUSEBITS(f.job.processor, 0xFD, 0xD9, 0xE2);
                         f.box.READAVRBYTE(6);
                     },
                     Wire()
                         .purge()
                         .txEach({244, 172, 241, 160, 240, 0, 246, 0xE2})
                         .rx(500, 0)
                         .txEach({241, 168, 246, 0xD9})
                         .rx(500, 0)
                         .txEach({241, 164, 246, 0xFD})
                         .rx(500, 0)
                         .append(address(6))
                         .tx({211})
                         .rx(500, 9)});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Target, ProtocolWire, ::testing::ValuesIn(targetCases()),
                         [](const auto& test) { return test.param.name; });

// ---- flash store ----

std::vector<WireCase> flashStoreCases() {
    std::vector<WireCase> cases;
    // An erased block is all 255s; one differs from zero only in its last entry.
    Block32 erased;
    erased.fill(255);
    Block32 one{};
    one[31] = 1;

    // For an all-255 block, only 221 is sent, and reply 6 counts as success. Reply 0 in the next
    // case makes the routine fail.
    cases.push_back(
        {"ErasedBlockSendsOnlySkip",
         {6},
         [erased](ProtocolFixture& f) { EXPECT_TRUE(f.box.WRITEZEMBOBYTEINFLASH(erased)); },
         Wire().tx({221}).rx(500, 6)});

    cases.push_back(
        {"ErasedBlockNotAcknowledged",
         {0},
         [erased](ProtocolFixture& f) { EXPECT_FALSE(f.box.WRITEZEMBOBYTEINFLASH(erased)); },
         Wire().tx({221}).rx(500, 0)});

    // The reply 2 differs from the expected sum 1. The routine logs both values, resyncs and
    // resends the whole block; reply 1 then leads to 218, which is acknowledged with 6.
    cases.push_back({"WrongChecksumIsLoggedResyncedAndRetried",
                     {2, 1, 6},
                     [one](ProtocolFixture& f) {
                         EXPECT_TRUE(f.box.WRITEZEMBOBYTEINFLASH(one));
                         EXPECT_THAT(f.log.lines,
                                     ElementsAre("Prüfsumme Ist  :   2", "Prüfsumme Soll :   1"));
                     },
                     Wire()
                         .tx(blockWrite(231, one))
                         .rx(500, 2)
                         .append(resyncWire())
                         .tx(blockWrite(231, one))
                         .rx(500, 1)
                         .tx({218})
                         .rx(500, 6)});

    {
        // Every one of the five replies is wrong, including silence (-1). Each adds two log lines
        // and a resync, and after the fifth the routine returns false without sending 218.
        Wire w;
        for (int reply : {-1, 0, 2, 3, 255}) {
            w.tx(blockWrite(231, one)).rx(500, reply).append(resyncWire());
        }
        cases.push_back({"FiveWrongChecksumsGiveUpWithout218",
                         {-1, 0, 2, 3, 255},
                         [one](ProtocolFixture& f) {
                             EXPECT_FALSE(f.box.WRITEZEMBOBYTEINFLASH(one));
                             EXPECT_EQ(f.log.lines.size(), 10u);
                             EXPECT_EQ(f.log.lines[0], "Prüfsumme Ist  :   -1");
                         },
                         w});
    }

    {
        // Entries beyond a byte count by their low byte, on the wire and
        // in the checksum.
        Block32 wide{};
        // The low bytes are 0..31, whose sum 496 masked to a byte is 240. The reply must match
        // that masked value.
        for (int i = 0; i <= kBlockLast; ++i) {
            wide[i] = 0x100 + i;
        }
        cases.push_back(
            {"ChecksumOfTheBytesThatGoOut",
             {(31 * 32 / 2) & 255, 6},
             [wide](ProtocolFixture& f) { EXPECT_TRUE(f.box.WRITEZEMBOBYTEINFLASH(wide)); },
             Wire().tx(blockWrite(231, wide)).rx(500, 496 & 255).tx({218}).rx(500, 6)});
    }

    // The checksum matches, but 218 is answered with 21 instead of 6, so the write fails.
    cases.push_back({"MovedBlockNotAcknowledged",
                     {1, 21},
                     [one](ProtocolFixture& f) { EXPECT_FALSE(f.box.WRITEZEMBOBYTEINFLASH(one)); },
                     Wire().tx(blockWrite(231, one)).rx(500, 1).tx({218}).rx(500, 21)});

    cases.push_back({"SlotCountAndSectorAreSevenBits",
                     {},
                     [](ProtocolFixture& f) {
                         f.box.SENDPRFILEANZ(16);
                         // Only the low 7 bits of a sector are sent, so 130 goes out as 2.
                         f.box.SENDFLASHSECT(130);
                         f.box.SENDFLASHSECT(15);
                     },
                     Wire().txEach({229, 16, 228, 2, 228, 15})});

    // CLRFLASHSEKTOR waits up to 10 s for a reply, and a missing reply changes nothing.
    cases.push_back({"SectorEraseWaitsTenSecondsAndIgnoresTheReply",
                     {-1},
                     [](ProtocolFixture& f) { f.box.CLRFLASHSEKTOR(); },
                     Wire().tx({213}).rx(10000, -1)});

    // For each of the three routines, 6 is the only accepted reply. TESTFLASH sleeps 1 s before
    // and after sending 232 and the sector, then waits up to 10 s.
    for (auto [reply, ok] : {std::pair{6, true}, {0, false}, {-1, false}}) {
        const std::string n = replyName(reply);
        cases.push_back(
            {"ResetPointerReply" + n,
             {reply},
             [accepted = ok](ProtocolFixture& f) { EXPECT_EQ(f.box.RESETFLASHPROG(), accepted); },
             Wire().tx({217}).rx(500, reply)});
        cases.push_back({"PageRestReply" + n,
                         {reply},
                         [accepted = ok](ProtocolFixture& f) {
                             EXPECT_EQ(f.box.PROGFLASHPAGEREST(), accepted);
                         },
                         Wire().tx({220}).rx(500, reply)});
        cases.push_back(
            {"TestFlashReply" + n,
             {reply},
             [accepted = ok](ProtocolFixture& f) { EXPECT_EQ(f.box.TESTFLASH(3), accepted); },
             Wire().sleep(1000).txEach({232, 3}).sleep(1000).rx(10000, reply)});
    }

    // Eight data bytes come with 30 ms receives and the checksum with a 500 ms one. 1+2+…+7+200 =
    // 228 matches.
    cases.push_back({"ReadGroupChecksumMatches",
                     {1, 2, 3, 4, 5, 6, 7, 200, 228},
                     [](ProtocolFixture& f) {
                         Block32 da{};
                         EXPECT_TRUE(f.box.READBYTEFROMFLASH(da));
                         EXPECT_THAT(std::vector<int>(da.begin(), da.begin() + 8),
                                     ElementsAre(1, 2, 3, 4, 5, 6, 7, 200));
                     },
                     Wire()
                         .tx({214})
                         .rx(30, 1)
                         .rx(30, 2)
                         .rx(30, 3)
                         .rx(30, 4)
                         .rx(30, 5)
                         .rx(30, 6)
                         .rx(30, 7)
                         .rx(30, 200)
                         .rx(500, 228)});

    // One missing byte among zeros sums to -1, the value of a missing
    // checksum: still not a good group.
    cases.push_back({"ReadGroupWithMissingBytesIsNeverGood",
                     {-1, 0, 0, 0, 0, 0, 0, 0, -1},
                     [](ProtocolFixture& f) {
                         // The block is pre-filled with 77 so it shows which entries the routine
                         // writes: the first eight, including the -1 of the missing byte.
                         Block32 da{};
                         da.fill(77);
                         EXPECT_FALSE(f.box.READBYTEFROMFLASH(da));
                         EXPECT_EQ(da[0], -1);
                         EXPECT_EQ(da[8], 77) << "only eight entries are filled";
                     },
                     Wire()
                         .tx({214})
                         .rx(30, -1)
                         .rx(30, 0)
                         .rx(30, 0)
                         .rx(30, 0)
                         .rx(30, 0)
                         .rx(30, 0)
                         .rx(30, 0)
                         .rx(30, 0)
                         .rx(500, -1)});

    // Like the DMX channel, the RAM address goes out as two 7-bit halves: 300 & 127 = 44 with 224,
    // and 300 >> 7 = 2 with 225.
    cases.push_back({"RamAddress300",
                     {},
                     [](ProtocolFixture& f) { f.box.SETRAMADR(300); },
                     Wire().txEach({224, 44, 225, 2})});

    // 16383 fills all 14 bits, giving 127 and 127. Any higher bits are not sent. 195 then reads
    // the byte at that address.
    cases.push_back({"RamAddressTopBitsCut",
                     {0x42},
                     [](ProtocolFixture& f) {
                         f.box.SETRAMADR(16383);
                         EXPECT_EQ(f.box.READZEMBORAM(), 0x42);
                     },
                     Wire().txEach({224, 127, 225, 127}).tx({195}).rx(500, 0x42)});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(FlashStore, ProtocolWire, ::testing::ValuesIn(flashStoreCases()),
                         [](const auto& test) { return test.param.name; });

// ---- slot list ----

std::vector<int> record(int version, const std::string& name) {
    // A record is the version byte and the name, padded with spaces to 21 bytes. A name longer
    // than 20 characters would be cut by resize.
    std::vector<int> bytes{version};
    for (unsigned char c : name) {
        bytes.push_back(c);
    }
    bytes.resize(21, ' ');
    return bytes;
}

// 227 with the slot index, then one 500 ms receive per expected byte.
Wire recordWire(int index, const std::vector<int>& bytes) {
    Wire w;
    w.txEach({227, index});
    for (int b : bytes) {
        w.rx(500, b);
    }
    return w;
}

// The records cover these cases: trailing spaces are trimmed, and a blank name keeps one space. A
// version of 0 empties the name. The name of record 3 ends at its first zero byte, while the
// control byte 1 before it is kept. Record 4 uses all 20 characters.
TEST_F(ProtocolFixture, SlotListReadsAllSixteenRecords) {
    std::vector<std::vector<int>> records{
        record(3, "ABC"),
        record(0, "LEFTOVER"),
        record(7, ""),
        {9, 'A', 1, 'B', 0, 31, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        record(255, "TWENTY-CHARACTERS-XY"),
    };
    // The remaining slots get the names N5 to N15, so all 16 records are requested.
    while (records.size() < 16) {
        std::string name = "N";
        name += std::to_string(records.size());
        records.push_back(record(1, name));
    }
    Wire expected;
    for (std::size_t i = 0; i < records.size(); ++i) {
        // All replies are queued before the call; each record's wire is appended in the order they
        // are read.
        port.reply(records[i]);
        expected.append(recordWire(static_cast<int>(i), records[i]));
    }
    ASSERT_TRUE(box.READFILELISTFROMZEMBO(slots));
    EXPECT_EQ(t, expected.events());
    EXPECT_EQ(slots[0], (KeySlot{"ABC", 3}));
    EXPECT_EQ(slots[1], (KeySlot{"", 0}));
    EXPECT_EQ(slots[2], (KeySlot{" ", 7})) << "a blank name keeps one character";
    EXPECT_EQ(slots[3], (KeySlot{std::string("A\x01"
                                             "B",
                                             3),
                                 9}));
    EXPECT_EQ(slots[4], (KeySlot{"TWENTY-CHARACTERS-XY", 255}));
    EXPECT_EQ(slots[15], (KeySlot{"N15", 1}));
}

// The second record is cut short after two name bytes. Reading stops there with false: no further
// 227 is sent. Slot 1 keeps what arrived, and slots 2–15 keep their old values.
TEST_F(ProtocolFixture, SlotListStopsAtTheFirstMissingByte) {
    for (int i = 0; i < 16; ++i) {
        slots[i] = {"OLD", 9};
    }
    port.reply(record(3, "ABC"));
    port.reply({5, 'X', 'Y', -1});
    EXPECT_FALSE(box.READFILELISTFROMZEMBO(slots));
    EXPECT_EQ(t, Wire()
                     .append(recordWire(0, record(3, "ABC")))
                     .append(recordWire(1, {5, 'X', 'Y', -1}))
                     .events());
    EXPECT_EQ(slots[0], (KeySlot{"ABC", 3}));
    EXPECT_EQ(slots[1], (KeySlot{"XY", 5})) << "keeps what was read";
    EXPECT_EQ(slots[2], (KeySlot{"OLD", 9}));
}

TEST_F(ProtocolFixture, SlotListWithoutAnswerKeepsEveryRecord) {
    slots[0] = {"OLD", 9};
    // Silence on the first byte of slot 0 stops the read, and slot 0 is left unchanged.
    EXPECT_FALSE(box.READFILELISTFROMZEMBO(slots));
    EXPECT_EQ(t, Wire().txEach({227, 0}).rx(500, -1).events());
    EXPECT_EQ(slots[0], (KeySlot{"OLD", 9}));
}

// ---- DMX and the tunnel ----

std::vector<WireCase> dmxCases() {
    std::vector<WireCase> cases;

    cases.push_back({"ChannelZeroIsAlwaysSent",
                     {},
                     [](ProtocolFixture& f) {
                         // After the first call the mirror is 1, so the second call for channel 0
                         // is not consecutive and resends the channel.
                         f.box.SETDMXDATABYTE(255, 0);
                         f.box.SETDMXDATABYTE(255, 0);
                     },
                     Wire().txEach({224, 0, 235, 0, 237, 127, 224, 0, 235, 0, 237, 127})});

    cases.push_back({"ChannelZeroIsSentEvenWhenTheMirrorSaysZero",
                     {},
                     [](ProtocolFixture& f) {
                         // Even a mirror of 0 does not save the channel for channel 0.
                         f.box.currentDmxChannel = 0;
                         f.box.SETDMXDATABYTE(5, 0);
                     },
                     Wire().txEach({224, 0, 235, 0, 236, 5})});

    cases.push_back({"ConsecutiveChannelSendsOnlyTheLevel",
                     {},
                     [](ProtocolFixture& f) {
                         // Channel 5 is sent once. Channel 6 follows the mirror and needs only its
                         // level, and afterwards the mirror stands at 7.
                         f.box.SETDMXDATABYTE(10, 5);
                         f.box.SETDMXDATABYTE(20, 6);
                         EXPECT_EQ(f.box.currentDmxChannel, 7);
                     },
                     Wire().txEach({224, 5, 235, 0, 236, 10, 236, 20})});

    cases.push_back({"ChannelAfterIdentify", kIdentifyReplies,
                     [](ProtocolFixture& f) {
                         // Identification resets the DMX channel mirror. Channel 300 is therefore
                         // sent again (224 44 235 2) although the mirror held 300 before.
                         f.box.currentDmxChannel = 300;
                         f.box.TESTPROGRAMMERREADY(f.identity);
                         f.box.SETDMXDATABYTE(1, 300);
                     },
                     Wire().append(identified()).txEach({224, 44, 235, 2, 236, 1})});

    cases.push_back({"TunnelByteOutOfRangeSendsNothing",
                     {},
                     [](ProtocolFixture& f) {
                         // SENDBYTEOVERTUNNEL sends nothing for 256 or -1. 240 becomes 239 112,
                         // 127 becomes 238 127 and 0 becomes 238 0.
                         f.box.SENDBYTEOVERTUNNEL(256);
                         f.box.SENDBYTEOVERTUNNEL(-1);
                         f.box.SENDBYTEOVERTUNNEL(240);
                         f.box.SENDBYTEOVERTUNNEL(127);
                         f.box.SENDBYTEOVERTUNNEL(0);
                     },
                     Wire().txEach({239, 112, 238, 127, 238, 0})});

    cases.push_back({"FourTunnelBytesInOneWrite",
                     {},
                     [](ProtocolFixture& f) { f.box.SEND4BYTEOVERTUNNEL(200, 1, 0x1FF, -1); },
                     Wire().tx({239, 72, 238, 1, 239, 127, 239, 127})});

    // The expected levels fit 100 × reply / 127 rounded down: 64 gives 50 and 1 gives 0. A reply
    // of 255 gives 100, and silence stays -1.
    for (auto [reply, level] :
         {std::pair{64, 50}, {127, 100}, {1, 0}, {0, 0}, {-1, -1}, {255, 100}}) {
        cases.push_back(
            {"BufferLevelReply" + replyName(reply),
             {reply},
             [want = level](ProtocolFixture& f) { EXPECT_EQ(f.box.GETPGDMXBUFFERLEVEL(), want); },
             Wire().tx({199}).rx(500, reply)});
    }

    cases.push_back({"OutputOnAndOff",
                     {},
                     [](ProtocolFixture& f) {
                         // Switching on sends 205; switching off sends 197 then 196.
                         f.box.DMXONOFF(true);
                         f.box.DMXONOFF(false);
                     },
                     Wire().txEach({205, 197, 196})});

    {
        // 206 opens the tunnel. Two 240s follow, then the guard bytes and four more 240s, each in
        // tunnel encoding.
        Wire w;
        w.tx({206}).append(tunnelByte(240)).append(tunnelByte(240));
        for (uint8_t g : shared::kTunnelGuard) {
            w.append(tunnelByte(g));
        }
        for (int i = 0; i < 4; ++i) {
            w.append(tunnelByte(240));
        }
        cases.push_back({"OpenTunnel", {}, [](ProtocolFixture& f) { f.box.OPENDMXTUNNEL(); }, w});
    }

    cases.push_back({"StartBootloaderOverDmx",
                     {},
                     [](ProtocolFixture& f) {
                         // Start uses code 10 with the waits 5000, 250, 300 and 100 ms. The last
                         // level written is channel 511, so the mirror ends at 512.
                         f.job.image.deviceType = 12;
                         f.box.STARTBLOVERDMX(f.job.image.deviceType);
                         EXPECT_EQ(f.box.currentDmxChannel, 512);
                     },
                     bootloaderFrames(10, 12, 5000, 250, 300, 100)});

    cases.push_back({"StopBootloaderOverDmx",
                     {},
                     [](ProtocolFixture& f) {
                         // Stop uses code 11 with waits of 1000 and 500 ms and no extra off or
                         // final wait.
                         f.job.image.deviceType = 200;
                         f.box.STOPBLOVERDMX(f.job.image.deviceType);
                     },
                     bootloaderFrames(11, 200, 1000, 0, 500, 0)});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Dmx, ProtocolWire, ::testing::ValuesIn(dmxCases()),
                         [](const auto& test) { return test.param.name; });

// The start frames cost 2 x 512 levels: two bytes each after the channel.
TEST_F(ProtocolFixture, StartFramesCostTwoBytesPerLevel) {
    job.image.deviceType = 3;
    box.STARTBLOVERDMX(job.image.deviceType);
    // With a 4-entry guard the frame has 7 levels. That gives 1 + 1028 + 18 + 1028 + 4 = 2079
    // bytes in all.
    const auto bytes = sentBytes(t);
    // 205, three frames of (4 + 2 * n) bytes, 197 196 twice.
    EXPECT_EQ(bytes.size(), 1u + (4 + 2 * 512) + (4 + 2 * 7) + (4 + 2 * 512) + 4);
    // All four waits of the start sequence are slept: 5000 + 250 + 300 + 100 = 5650 ms.
    EXPECT_EQ(clock.sleptMs(), 5000 + 250 + 300 + 100);
}

}  // namespace
}  // namespace zembo::testing
