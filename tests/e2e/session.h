#pragma once

// The program's side (BoxProtocol over Link) wired to the virtual box in the
// same process. Time is virtual: the link's sleeps and the receives' waits
// move the box's clock instead of the wall clock, so a test that waits five
// seconds for a DMX frame costs nothing, and every run gives the same bytes.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/box_identity.h"
#include "core/job.h"
#include "core/key_slot_list.h"
#include "core/processors.h"
#include "core/settings.h"
#include "core/shared_values.h"
#include "link/d2xx.h"
#include "link/link.h"
#include "protocol/box_protocol.h"
#include "sim/box_config.h"
#include "sim/in_process_port.h"
#include "tests/e2e/images.h"
#include "tests/link/fakes.h"

namespace zembo::e2e {

using Bytes = std::vector<uint8_t>;

// The link's clock, driven by the box's virtual time.
class VirtualLinkClock : public LinkClock {
  public:
    explicit VirtualLinkClock(sim::ManualClock& clock) : clock_(clock) {}
    void sleepMs(int ms) override { clock_.advance(sim::millis(ms)); }
    int64_t nowMs() override { return clock_.now() / sim::kMicrosPerMs; }

  private:
    sim::ManualClock& clock_;
};

// One program run against one virtual box: the link is open on COM1 and
// `processor` names the box's target processor.
class Session {
  public:
    explicit Session(const sim::BoxConfig& config = {})
        : box(config, sim::TimeKind::Virtual), clock(*box.manualClock()) {
        settings.port = 1;
        settings.baud = 115200;
        job.processor = config.processor;
        link.create();
        link.open(settings.port, settings.baud);
    }
    ~Session() {
        link.close();
        link.destroy();
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Lets the box work off everything sent so far, for checks of its state
    // after routines that end without a reply.
    void settle() { box.model.runUntil(box.clock->now()); }
    sim::Micros now() const { return box.clock->now(); }

    // The wire from here on.
    void clearWire() { box.port.clearWire(); }
    Bytes sent() const { return box.port.sentBytes(); }
    Bytes received() const { return box.port.receivedBytes(); }

    sim::AvrTarget& target() { return box.model.target(); }

    // The box's target address register agrees with the program's mirror
    // whenever the mirror claims to know it.
    void expectAddressMirrorAgrees(const std::string& where) {
        settle();
        if (proto.currentAddress >= 0) {
            EXPECT_EQ(static_cast<int64_t>(box.model.targetAddress()), proto.currentAddress)
                << where;
        }
    }
    void expectDmxMirrorAgrees(const std::string& where) {
        settle();
        if (proto.currentDmxChannel >= 0) {
            EXPECT_EQ(static_cast<int32_t>(box.model.dmxChannelPointer()), proto.currentDmxChannel)
                << where;
        }
    }

    sim::InProcessBox box;
    VirtualLinkClock clock;
    NoD2xx usb;
    zembo::testing::CollectingLog log;
    Link link{borrowSerialPort(box.port), usb, log, &clock};
    Settings settings;
    Job job;
    BoxIdentity identity;
    KeySlotList slots;
    BoxProtocol proto{link, log};
};

// Both ways a test runs the box: answering at once on an unpaced line, and
// with the times of real parts on a line at the box's real speed, which
// shows whether the program's time-outs and waits suit the real box.
enum class Speed { Instant, Real };

inline sim::BoxConfig at(Speed speed, sim::BoxConfig config) {
    if (speed == Speed::Real) {
        config.realistic = true;
        config.baud = 115200;
    }
    return config;
}

inline const char* speedName(Speed speed) {
    return speed == Speed::Real ? "real parts at 115200 baud" : "instant box";
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

inline Bytes repeat(uint8_t b, std::size_t n) {
    return Bytes(n, b);
}

inline uint8_t sum8(const Bytes& bytes) {
    unsigned sum = 0;
    for (uint8_t b : bytes) {
        sum += b;
    }
    return static_cast<uint8_t>(sum);
}

inline Block32 toBlock(const Bytes& bytes, std::size_t from, std::size_t count) {
    Block32 block{};
    for (std::size_t i = 0; i < count; ++i) {
        block[i] = from + i < bytes.size() ? bytes[from + i] : 0xFF;
    }
    return block;
}

// ---- the program's sequences built from the routines ----

// The page family's programming pass: 8-byte loads from `start` up to the
// image's last address, a page write whenever the next address starts a
// page, and one for the last partial page.
inline bool programPages(BoxProtocol& proto, const Bytes& image, uint32_t start,
                         int32_t pageBytes) {
    const int32_t lastInPage = pageBytes - 1;
    const auto lastAddress = static_cast<int32_t>(image.size()) - 1;
    bool ok = true;
    bool kApg = true;
    for (int32_t address = static_cast<int32_t>(start); address <= lastAddress && ok;) {
        ok = proto.MOVEAVRPAGE(address, toBlock(image, static_cast<std::size_t>(address), 8));
        address += 8;
        kApg = false;
        if ((address & lastInPage) == 0 && ok) {
            proto.PROGAVRPAGE();
            kApg = true;
        }
    }
    if (!kApg && ok) {
        proto.PROGAVRPAGE();
    }
    return ok;
}

// The byte family's programming pass: every byte written and its echo
// compared.
inline bool programBytes(BoxProtocol& proto, const Bytes& image) {
    for (std::size_t i = 0; i < image.size(); ++i) {
        if (proto.PROGAVRBYTE(static_cast<int32_t>(i), image[i]) != image[i]) {
            return false;
        }
    }
    return true;
}

// Reads addresses from..to (inclusive) back; a missing byte reads as -1.
inline std::vector<int32_t> readBack(BoxProtocol& proto, uint32_t from, uint32_t to) {
    std::vector<int32_t> bytes;
    for (uint32_t a = from; a <= to; ++a) {
        bytes.push_back(proto.READAVRBYTE(static_cast<int32_t>(a)));
    }
    return bytes;
}

inline std::vector<int32_t> asValues(const Bytes& bytes) {
    return {bytes.begin(), bytes.end()};
}

// ---- key slots ----

// What goes into a slot's 40-byte header besides the image.
struct SlotJob {
    Bytes image;  // addresses 0..endAddress
    int32_t processor = kATmega328;
    uint8_t fuseLow = 0x62, fuseHigh = 0xD9, fuseExt = 0xFF;
    uint8_t version = 1;
    uint8_t deviceType = 7;
    std::string title;  // fileInfo: 20 characters padded with blanks
};

inline Bytes slotHeader(const SlotJob& job) {
    const auto stop = static_cast<uint32_t>(job.image.size() - 1);
    Bytes h(40, 0);
    h[0] = sum8(job.image);
    h[1] = static_cast<uint8_t>(stop);
    h[2] = static_cast<uint8_t>(stop >> 8);
    h[3] = static_cast<uint8_t>(stop >> 16);
    h[4] = job.fuseLow;
    h[5] = job.fuseHigh;
    h[6] = job.fuseExt;
    h[7] = static_cast<uint8_t>(job.processor < 0 ? 255 : job.processor);
    h[8] = job.version;
    h[9] = hasExtendedFuse(job.processor) ? 255 : 0;
    h[10] = static_cast<uint8_t>(pageBytesOf(job.processor) - 1);
    h[11] = job.deviceType;
    std::string name = job.title;
    name.resize(20, ' ');
    name.resize(24, '\0');
    for (std::size_t i = 0; i < 24; ++i) {
        h[16 + i] = static_cast<uint8_t>(name[i]);
    }
    return h;
}

// The bytes a slot receives: the header, the image and the fill bytes up to
// (endAddress + 40) OR 31, cut to whole blocks; the eight bytes placed after
// the last whole block are never sent.
inline Bytes slotStream(const SlotJob& job) {
    Bytes stream = slotHeader(job);
    stream.insert(stream.end(), job.image.begin(), job.image.end());
    const uint32_t msa = (static_cast<uint32_t>(job.image.size() - 1) + 40) | 31;
    stream.resize(40 + msa + 1, 0xFF);
    stream.resize(stream.size() - stream.size() % 32);
    return stream;
}

// Stores a job in slot slot (1..16) the way the key-slot transfer does:
// erase in the 16-sector division, back to the box's division, pointer
// reset, header and image in 32-byte blocks, the rest of the last page, and
// the box's check. Returns the check's result; false at once when a block
// is not accepted.
inline bool storeSlot(Session& s, int32_t slot, const SlotJob& job) {
    BoxProtocol& p = s.proto;
    const int32_t S0 = s.identity.slotCount == 4 ? 4 * (slot - 1) : slot - 1;
    p.SENDPRFILEANZ(16);
    p.SENDFLASHSECT(S0);
    s.link.delayMs(10);
    p.CLRFLASHSEKTOR();
    if (s.identity.slotCount == 4) {
        for (int k = 1; k <= 3; ++k) {
            p.SENDFLASHSECT(S0 + k);
            p.CLRFLASHSEKTOR();
        }
    }
    p.SENDPRFILEANZ(s.identity.slotCount);
    p.SENDFLASHSECT(slot - 1);
    s.link.delayMs(100);
    p.RESETFLASHPROG();
    p.SENDFLASHSECT(slot - 1);
    const Bytes stream = slotStream(job);
    for (std::size_t i = 0; i < stream.size(); i += 32) {
        if (!p.WRITEZEMBOBYTEINFLASH(toBlock(stream, i, 32))) {
            return false;
        }
    }
    if (!p.PROGFLASHPAGEREST()) {
        return false;
    }
    s.link.delayMs(1000);
    p.SENDFLASHSECT(slot - 1);
    p.RESETFLASHPROG();
    return p.TESTFLASH(slot - 1);
}

// ---- the bootloader's data words ----

inline Bytes encodeDataByte(uint8_t b) {
    const bool high = (b & 0x80) != 0;
    const uint8_t mask = high ? shared::kPayloadMaskHigh : shared::kPayloadMaskLow;
    return {static_cast<uint8_t>(high ? 255 : 254), static_cast<uint8_t>((b ^ mask) & 127)};
}

}  // namespace zembo::e2e
