#pragma once

// One program run of the key-slot commands against the virtual box in the
// same process, on virtual time: the commands open and close the link
// themselves, the record files live in a fresh folder, and a recording user
// answers the questions.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/box_identity.h"
#include "core/job.h"
#include "core/key_slot_list.h"
#include "core/record_files.h"
#include "core/settings.h"
#include "core/signature_block.h"
#include "formats/rw_files.h"
#include "link/d2xx.h"
#include "link/link.h"
#include "operations/connection_check.h"
#include "operations/context.h"
#include "operations/job_loading.h"
#include "operations/key_slots.h"
#include "protocol/box_protocol.h"
#include "sim/box_config.h"
#include "sim/in_process_port.h"
#include "tests/e2e/session.h"
#include "tests/support/recording_user_port.h"
#include "tests/support/temp_dir.h"

namespace zembo::testing {

using e2e::Bytes;
using Event = RecordingUserPort::Event;

inline std::filesystem::path makeTempDir() {
    return makeFreshFolder("zembo-slots-");
}

// Image bytes that are never $FF, $00 or $A5: no erased block, no false
// signature block.
inline Bytes plainImage(std::size_t size, uint32_t seed = 1) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) {
        b[i] = static_cast<uint8_t>((i * 13 + seed * 7 + 5) % 0x7F + 1);
    }
    return b;
}

// A signature block with its magic at `at`: of type 7 (dynamic, it needs 8
// bytes before it), or of type 6 with three fuse bytes.
struct Signature {
    uint8_t eraseTime = 5, pageTime = 12, pageLen = 0x41, baud = 4, minor = 3, deviceType = 9;
    uint8_t major = 2;
    uint8_t processor = kATmega128;
    uint8_t fuseLow = 0xE2, fuseHigh = 0xD9, fuseExt = 0xFD;
    std::string title = "PUMPE";
    uint8_t type = 7;
};

inline void putSignature(Bytes& image, std::size_t at, const Signature& s) {
    SignatureBlock b;
    b.type = s.type;
    b.dynamic = true;
    b.version = s.major;
    b.processor = s.processor;
    b.fuseLow = s.fuseLow;
    b.fuseHigh = s.fuseHigh;
    b.fuseExtended = s.fuseExt;
    b.title = s.title;
    b.deviceType = s.deviceType;
    b.versionMinor = s.minor;
    b.baudRate = s.baud;
    b.pageLength = s.pageLen;
    b.pageProgramTime = s.pageTime;
    b.eraseTime = s.eraseTime;
    const EncodedSignatureBlock e = encodeSignatureBlock(b);
    std::copy(e.bytes.begin(), e.bytes.end(), image.begin() + static_cast<long>(at - e.magicAt));
}

class SlotRig {
  public:
    explicit SlotRig(const sim::BoxConfig& config = {}, Language language = Language::German)
        : box(config, sim::TimeKind::Virtual), clock(*box.manualClock()), dir(makeTempDir()) {
        settings.port = 1;
        settings.baud = 115200;
        settings.language = language;
        identity.slotCount = 16;
        link.create();
    }
    ~SlotRig() {
        link.close();
        link.destroy();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    SlotRig(const SlotRig&) = delete;
    SlotRig& operator=(const SlotRig&) = delete;

    // The file the user opened: written as a binary file and loaded, with
    // processor and fuses taken over as the main window does.
    void openImage(const Bytes& bytes, const std::string& name = "job.bin") {
        const auto path = dir / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        job.fileName = path.string();
        job.fileType = kBinary;
        ASSERT_EQ(ops::loadJobFile(job, settings.language, job.fileName, job.fileType), "");
    }

    // What the main window's activation leaves behind: the box identified,
    // the link closed.
    void identify() {
        link.open(settings.port, settings.baud);
        ASSERT_TRUE(proto.TESTPROGRAMMERREADY(identity));
        link.close();
    }

    std::vector<std::string> logLines() const {
        std::ifstream in(files.pathOf(kLogFileName), std::ios::binary);
        std::vector<std::string> lines;
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            lines.push_back(line);
        }
        return lines;
    }

    Bytes sent() const { return box.port.sentBytes(); }
    void clearWire() { box.port.clearWire(); }
    sim::Micros now() const { return box.clock->now(); }
    // When the last byte from the box arrived; 0 when none did.
    sim::Micros lastReplyAt() const {
        sim::Micros at = 0;
        for (const auto& w : box.port.wire()) {
            if (w.direction == sim::WireByte::Direction::FromBox) {
                at = w.at;
            }
        }
        return at;
    }

    std::vector<uint8_t>& flash() { return box.model.dataFlash(); }
    // Where slot slot starts in the box's current division.
    uint32_t slotBase(int32_t slot) const {
        return static_cast<uint32_t>(slot - 1) * box.model.sectorBytes();
    }
    Bytes flashAt(uint32_t from, std::size_t count) {
        return Bytes(flash().begin() + from, flash().begin() + from + static_cast<long>(count));
    }

    sim::InProcessBox box;
    e2e::VirtualLinkClock clock;
    NoD2xx usb;
    std::filesystem::path dir;
    RecordFiles files{dir, dir};
    Link link{borrowSerialPort(box.port), usb, files, &clock};
    Settings settings;
    Job job;
    BoxIdentity identity;
    KeySlotList slots;
    BoxProtocol proto{link, files};
    RecordingUserPort ui;
    ops::OpContext ctx{proto, files, ui, settings};
};

// The header the box must find before the image, spelled out.
inline Bytes headerOf(const Bytes& image, const Bytes& bytes4to15, const std::string& name20) {
    const auto stop = static_cast<uint32_t>(image.size() - 1);
    Bytes h{e2e::sum8(image), static_cast<uint8_t>(stop), static_cast<uint8_t>(stop >> 8),
            static_cast<uint8_t>(stop >> 16)};
    h.insert(h.end(), bytes4to15.begin(), bytes4to15.end());
    std::string name = name20;
    name.resize(20, ' ');
    h.insert(h.end(), name.begin(), name.end());
    h.insert(h.end(), 4, 0);
    return h;
}

// The sequence of block commands for a slot's byte stream: 221 for an
// erased block, otherwise 231, the block and 218.
inline Bytes blockWire(const Bytes& stream) {
    Bytes out;
    for (std::size_t i = 0; i + 32 <= stream.size(); i += 32) {
        const bool erased = std::all_of(stream.begin() + static_cast<long>(i),
                                        stream.begin() + static_cast<long>(i + 32),
                                        [](uint8_t b) { return b == 0xFF; });
        if (erased) {
            out.push_back(221);
        } else {
            out.push_back(231);
            out.insert(out.end(), stream.begin() + static_cast<long>(i),
                       stream.begin() + static_cast<long>(i + 32));
            out.push_back(218);
        }
    }
    return out;
}

// Header, image and fill to (endAddress + 40) OR 31, cut to whole blocks.
inline Bytes streamOf(const Bytes& header, const Bytes& image) {
    Bytes s = header;
    s.insert(s.end(), image.begin(), image.end());
    const std::size_t msa = ((image.size() - 1) + 40) | 31;
    s.resize(40 + msa + 1, 0xFF);
    s.resize(s.size() - s.size() % 32);
    return s;
}

inline int countOf(const std::vector<Event>& events, Event::Kind kind) {
    return static_cast<int>(std::count_if(events.begin(), events.end(),
                                          [kind](const Event& e) { return e.kind == kind; }));
}

}  // namespace zembo::testing
