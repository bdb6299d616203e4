// Fuse, lock and EEPROM instructions through the box's raw-instruction
// commands, byte for byte against a scripted port.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "core/box_identity.h"
#include "core/job.h"
#include "core/key_slot_list.h"
#include "core/processors.h"
#include "core/settings.h"
#include "protocol/box_protocol.h"
#include "protocol/raw_instructions.h"
#include "tests/link/fakes.h"

namespace zembo::testing {
namespace {

// The fixture wires a link over a scripted serial port and clock and opens it. Members are built
// in declaration order and each one takes references to those above it, so the transcript comes
// before the port and clock, the link after them, and the box and raw layer last.
class RawFixture : public ::testing::Test {
  public:
    RawFixture() {
        link.create();
        link.open(1, 115200);
        // The open's own traffic is wiped here, so each case's expected wire starts with the raw
        // instruction bytes alone.
        t.clear();
        job.processor = kATmega328;
        // Presetting an address other than -1 means the final check in Transcript passes only if
        // the raw commands changed it.
        box.currentAddress = 0x1234;
    }

    // The port and the clock both write into this one transcript, so sends, replies and waits
    // appear in a single ordered record.
    Transcript t;
    FakeSerialPort port{t};
    FakeClock clock{t};
    NoD2xx usb;
    CollectingLog log;
    Link link{borrowSerialPort(port), usb, log, &clock};
    Settings settings;
    Job job;
    BoxIdentity identity;
    KeySlotList slots;
    BoxProtocol box{link, log};
    RawInstructions raw{box};
};

// Each case gives the replies to queue on the port, the action to run against the fixture, and the
// exact wire events it must produce.
struct RawCase {
    std::string name;
    std::vector<int> replies;
    std::function<void(RawFixture&)> act;
    Wire expected;
};

// GoogleTest prints a parameter with this in failure output; the case name alone is enough to find
// it.
void PrintTo(const RawCase& c, std::ostream* os) {
    *os << c.name;
}

class RawWire : public RawFixture, public ::testing::WithParamInterface<RawCase> {};

TEST_P(RawWire, Transcript) {
    const RawCase& c = GetParam();
    port.reply(c.replies);
    c.act(*this);
    EXPECT_EQ(t, c.expected.events());
    // A case that consumes fewer replies than it queued fails here, even if its transcript
    // matches.
    EXPECT_EQ(port.repliesLeft(), 0u);
    // 240 and 241 moved the box's address register.
    EXPECT_EQ(box.currentAddress, -1);
}

std::vector<RawCase> rawCases() {
    std::vector<RawCase> cases;
    // read1 and read2 are the bytes sent after 244 and 241 in a read. write2 is the byte after 241
    // in a write, where 244 is always followed by 0xAC.
    struct Fuse {
        const char* name;
        FuseByte byte;
        int read1, read2, write2;
    };
    const Fuse fuses[] = {
        {"Low", FuseByte::Low, 0x50, 0x00, 0xA0},
        {"High", FuseByte::High, 0x58, 0x08, 0xA8},
        {"Extended", FuseByte::Extended, 0x50, 0x08, 0xA4},
        {"Lock", FuseByte::Lock, 0x58, 0x00, 0xE0},
    };
    for (const Fuse& f : fuses) {
        // The fuse is copied into the lambda because `fuses` is a local array that is gone by the
        // time GoogleTest runs the case.
        const FuseByte byte = f.byte;
        cases.push_back({std::string("Read") + f.name,
                         {0x5A},
                         [byte](RawFixture& x) { EXPECT_EQ(readFuseByte(x.raw, byte), 0x5A); },
                         Wire().txEach({244, f.read1, 241, f.read2, 240, 0, 215}).rx(500, 0x5A)});
        cases.push_back({std::string("Write") + f.name,
                         {0},
                         [byte](RawFixture& x) { EXPECT_TRUE(writeFuseByte(x.raw, byte, 0xC3)); },
                         Wire().txEach({244, 0xAC, 241, f.write2, 240, 0, 246, 0xC3}).rx(500, 0)});
    }
    // One object remembers what the box holds: a run of reads sends only
    // the instruction bytes that change.
    cases.push_back({"AllFourReadsSendOnlyChanges",
                     {0x62, 0xD9, 0xFD, 0xFF},
                     [](RawFixture& x) {
                         // Traced against the expected wire: Low sends everything. High changes
                         // both the 244 and 241 bytes. Extended shares 0x08 with High, so only 244
                         // is resent. Lock changes both again. The 240 byte stays 0, so it goes
                         // out only once.
                         EXPECT_EQ(readFuseByte(x.raw, FuseByte::Low), 0x62);
                         EXPECT_EQ(readFuseByte(x.raw, FuseByte::High), 0xD9);
                         EXPECT_EQ(readFuseByte(x.raw, FuseByte::Extended), 0xFD);
                         EXPECT_EQ(readFuseByte(x.raw, FuseByte::Lock), 0xFF);
                     },
                     Wire()
                         .txEach({244, 0x50, 241, 0x00, 240, 0, 215})
                         .rx(500, 0x62)
                         .txEach({244, 0x58, 241, 0x08, 215})
                         .rx(500, 0xD9)
                         .txEach({244, 0x50, 215})
                         .rx(500, 0xFD)
                         .txEach({244, 0x58, 241, 0x00, 215})
                         .rx(500, 0xFF)});
    // Address 0x0123 is split into 0x01 after 241 and 0x23 after 240.
    cases.push_back({"EepromReadAddressHighThenLow",
                     {0x42},
                     [](RawFixture& x) { EXPECT_EQ(readEepromByte(x.raw, 0x0123), 0x42); },
                     Wire().txEach({244, 0xA0, 241, 0x01, 240, 0x23, 215}).rx(500, 0x42)});
    // The read-back at 0x01FF resends only 244 with 0xA0, because both address bytes are
    // unchanged. The write to 0x0200 changes both, so they are sent again. A reply of 0 to a write
    // gives true.
    cases.push_back({"EepromWritePollWriteNext",
                     {0, 0x11, 0},
                     [](RawFixture& x) {
                         EXPECT_TRUE(writeEepromByte(x.raw, 0x01FF, 0x11));
                         EXPECT_EQ(readEepromByte(x.raw, 0x01FF), 0x11);
                         EXPECT_TRUE(writeEepromByte(x.raw, 0x0200, 0x22));
                     },
                     Wire()
                         .txEach({244, 0xC0, 241, 0x01, 240, 0xFF, 246, 0x11})
                         .rx(500, 0)
                         .txEach({244, 0xA0, 215})
                         .rx(500, 0x11)
                         .txEach({244, 0xC0, 241, 0x02, 240, 0x00, 246, 0x22})
                         .rx(500, 0)});
    // After a lost reply the box may have missed bytes: send all of them.
    cases.push_back({"SilenceForgetsWhatTheBoxHolds",
                     {-1, 0x07},
                     [](RawFixture& x) {
                         // The -1 reply is silence, which the read returns as -1. The second read
                         // then repeats every instruction byte, including the unchanged address.
                         EXPECT_EQ(readEepromByte(x.raw, 5), -1);
                         EXPECT_EQ(readEepromByte(x.raw, 5), 0x07);
                     },
                     Wire()
                         .txEach({244, 0xA0, 241, 0, 240, 5, 215})
                         .rx(500, -1)
                         .txEach({244, 0xA0, 241, 0, 240, 5, 215})
                         .rx(500, 0x07)});
    // No reply to the final byte of a write makes the write report false.
    cases.push_back({"WriteWithoutAnswerIsFalse",
                     {-1},
                     [](RawFixture& x) { EXPECT_FALSE(writeEepromByte(x.raw, 0, 1)); },
                     Wire().txEach({244, 0xC0, 241, 0, 240, 0, 246, 1}).rx(500, -1)});
    return cases;
}

// The case name becomes the test name, so names must stay unique and consist of letters and digits
// only.
INSTANTIATE_TEST_SUITE_P(Raw, RawWire, ::testing::ValuesIn(rawCases()),
                         [](const auto& test) { return test.param.name; });

}  // namespace
}  // namespace zembo::testing
