#pragma once

// One program run of a target command against the in-process virtual box on
// virtual time: link, protocol, shared state, record files in a fresh folder
// and a recording user. The serial port is watched, so a test sees every
// byte sent and every close and open of the port in one line of tokens.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/box_identity.h"
#include "core/job.h"
#include "core/key_slot_list.h"
#include "core/record_files.h"
#include "core/settings.h"
#include "formats/rw_files.h"
#include "link/d2xx.h"
#include "link/link.h"
#include "operations/context.h"
#include "protocol/box_protocol.h"
#include "sim/box_config.h"
#include "sim/in_process_port.h"
#include "tests/e2e/session.h"
#include "tests/link/fakes.h"
#include "tests/support/recording_user_port.h"
#include "tests/support/temp_dir.h"

namespace zembo::testing {

using Bytes = std::vector<uint8_t>;
// What the program did to the port: one token per byte sent ("245"), and
// "close" / "connect" where the port was closed or opened.
using Tokens = std::vector<std::string>;

class WatchedPort : public SerialPort {
  public:
    WatchedPort(SerialPort& inner, Tokens& tokens) : inner_(inner), tokens_(tokens) {}
    void close() override {
        tokens_.push_back("close");
        inner_.close();
    }
    bool connect(const std::string& portName) override {
        tokens_.push_back("connect");
        return inner_.connect(portName);
    }
    void configure(int32_t baud) override { inner_.configure(baud); }
    void sendByte(uint8_t b) override {
        tokens_.push_back(std::to_string(b));
        inner_.sendByte(b);
    }
    void sendBytes(std::span<const uint8_t> bytes) override {
        for (uint8_t b : bytes) {
            tokens_.push_back(std::to_string(b));
        }
        inner_.sendBytes(bytes);
    }
    int32_t receiveByte(int timeoutMs) override { return inner_.receiveByte(timeoutMs); }
    void purge() override { inner_.purge(); }

  private:
    SerialPort& inner_;
    Tokens& tokens_;
};

inline Tokens tokens(std::initializer_list<int> bytes) {
    Tokens out;
    for (int b : bytes) {
        out.push_back(std::to_string(b));
    }
    return out;
}

inline Tokens& operator+=(Tokens& a, const Tokens& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class TempFolder {
  public:
    TempFolder() : path_(makeFreshFolder("zembo-ops-")) {}
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// A reproducible image without runs of 255 at its start.
inline Bytes makeImage(std::size_t size, uint32_t seed) {
    Bytes image = e2e::makeImage(size, seed);
    image[0] = 0x0C;
    return image;
}

class Rig {
  public:
    explicit Rig(const sim::BoxConfig& config = {})
        : box(config, sim::TimeKind::Virtual), clock(*box.manualClock()) {
        settings.port = 1;
        settings.baud = 115200;
        settings.language = Language::German;
        job.processor = config.processor;
        job.fuseLow = 0xE2;
        job.fuseHigh = 0xDA;
        job.fuseExtended = 0xFD;
        files.setHistoryClock([] { return HistoryStamp{"16.12.2026", "10:11:12"}; });
        link.create();
    }
    ~Rig() { link.destroy(); }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    // Puts `data` into the image at `at`, as a file would.
    void putImage(const Bytes& data, int32_t at = 0) {
        job.image.clear();
        for (std::size_t i = 0; i < data.size(); ++i) {
            job.image.writeByte(at + static_cast<int32_t>(i), data[i]);
        }
        job.image.findDataInfo();
    }
    // The image saved as an Intel HEX file that becomes the current job.
    void useFile(const Bytes& data, int32_t at = 0, const char* name = "job.hex") {
        putImage(data, at);
        const std::string path = (folder.path() / name).string();
        ASSERT_EQ(saveImageFile(job, settings.language, path, kIntelHex), "");
        job.fileName = path;
        job.fileType = kIntelHex;
    }

    sim::AvrTarget& target() { return box.model.target(); }
    void settle() { box.model.runUntil(box.clock->now()); }
    sim::Micros now() const { return box.clock->now(); }
    std::string history() const {
        std::ifstream in(folder.path() / kHistoryFileName, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    sim::InProcessBox box;
    e2e::VirtualLinkClock clock;
    Tokens wire;
    WatchedPort port{box.port, wire};
    NoD2xx usb;
    CollectingLog log;
    Link link{borrowSerialPort(port), usb, log, &clock};
    Settings settings;
    Job job;
    BoxIdentity identity;
    KeySlotList slots;
    BoxProtocol proto{link, log};
    TempFolder folder;
    RecordFiles files{folder.path(), folder.path()};
    RecordingUserPort ui;
    ops::OpContext ctx{proto, files, ui, settings};
};

// The tokens a routine sends on a fresh rig of the same box, for sequences
// that other tests pin down byte by byte (identification, programming mode).
template <typename F>
Tokens reference(const sim::BoxConfig& config, F act) {
    Rig r(config);
    r.link.open(1, 115200);
    r.wire.clear();
    act(r.proto);
    return r.wire;
}

inline Tokens setAddress(uint32_t a) {
    return tokens({240, static_cast<int>(a & 0xFF), 241, static_cast<int>((a >> 8) & 0xFF), 249,
                   static_cast<int>((a >> 16) & 0xFF)});
}

// One 8-byte load of image bytes from..from+7 (255 past the end).
inline Tokens load(const Bytes& image, std::size_t from) {
    Tokens out = tokens({245});
    for (std::size_t i = from; i < from + 8; ++i) {
        out.push_back(std::to_string(i < image.size() ? image[i] : 255));
    }
    return out;
}

}  // namespace zembo::testing
