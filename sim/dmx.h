#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "sim/bootloader.h"
#include "sim/sim_time.h"

namespace zembo::sim {

inline constexpr int kDmxChannels = 512;
using DmxFrame = std::array<uint8_t, kDmxChannels>;

// DMX512 timing: 250 kbit/s, 11 bits a slot; a frame is a break, the mark
// after it, the start code and 512 slots.
inline constexpr Micros kDmxSlot = 44;
inline constexpr Micros kDmxFrame = 176 + 12 + 513 * kDmxSlot;

// The box's tunnel send buffer; its fill is what command 199 reports.
inline constexpr std::size_t kTunnelCapacity = 127;

// Control frame a fixture's bootloader watches for: the guard pattern in
// channels 0..3, 5 in channel 4, the code in channel 5, the device type in 6.
inline constexpr uint8_t kControlMarker = 5;
inline constexpr uint8_t kStartCode = 10;
inline constexpr uint8_t kStopCode = 11;
inline constexpr uint8_t kTunnelFill = 240;

// A lighting fixture on the box's DMX line: an AVR with the maker's
// bootloader. It runs its application until a start frame of its device type
// sends it into the bootloader; there it waits for the tunnel guard in the
// tunnel's byte stream and then obeys the bootloader commands, never
// answering; a stop frame or a successful start command lets it run its
// application again.
class Fixture {
  public:
    Fixture(int deviceType, int32_t processor);

    int deviceType() const { return deviceType_; }
    int32_t processor() const { return processor_; }
    std::vector<uint8_t>& flash() { return flash_; }
    const std::vector<uint8_t>& flash() const { return flash_; }
    int version() const { return version_; }
    void setVersion(int v) { version_ = v; }

    bool inBootloader() const { return inBootloader_; }
    bool tunnelOpen() const { return tunnelOpen_; }
    const BootloaderCore& bootloader() const { return core_; }
    uint64_t overruns() const { return overruns_; }

    void receiveFrame(const DmxFrame& frame);
    void receiveTunnelByte(uint8_t b, Micros t, bool realistic);
    // Works off the bytes its UART held while it was busy programming.
    void advance(Micros t, bool realistic);
    std::optional<Micros> nextEvent() const;

  private:
    void process(uint8_t b, Micros t, bool realistic);
    void leaveBootloader();

    int deviceType_;
    int32_t processor_;
    std::vector<uint8_t> flash_;
    BootloaderCore core_;
    int version_ = 1;
    bool inBootloader_ = false;
    bool tunnelOpen_ = false;
    std::array<uint8_t, 5> recent_{};
    std::deque<uint8_t> uart_;  // the receiver's two-byte FIFO
    Micros busyUntil_ = 0;
    uint64_t overruns_ = 0;
};

// The box's DMX output: the 512-channel frame sent over and over while the
// output is on, or, in tunnel mode, the bytes of the tunnel buffer, which
// leave at the DMX slot rate.
class DmxLine {
  public:
    DmxLine(std::vector<Fixture>& fixtures, bool realistic);

    const DmxFrame& frame() const { return frame_; }
    bool outputOn() const { return outputOn_; }
    bool tunnelMode() const { return tunnelMode_; }
    std::size_t tunnelFill() const { return tunnel_.size(); }
    uint64_t tunnelOverruns() const { return overruns_; }
    const std::deque<uint8_t>& tunnelBuffer() const { return tunnel_; }

    void setChannel(int channel, uint8_t level, Micros t);
    void prepare(Micros t);  // back from tunnel to frames, output stays as it is
    void switchOutput(bool on, Micros t);
    void openTunnel(Micros t);
    // False when the buffer was full and the byte was lost.
    bool pushTunnel(uint8_t b, Micros t);
    void reset();

    // Everything due up to t: tunnel bytes leaving, frames completing.
    void advance(Micros t);
    std::optional<Micros> nextEvent() const;

  private:
    void frameChanged(Micros t);
    void deliverFrame();

    std::vector<Fixture>& fixtures_;
    bool realistic_;
    DmxFrame frame_{};
    bool outputOn_ = false;
    bool tunnelMode_ = false;
    std::deque<uint8_t> tunnel_;
    Micros headDone_ = 0;  // when the first byte of the buffer has left
    Micros lineFree_ = 0;
    uint64_t overruns_ = 0;
    Micros onSince_ = 0;
    std::optional<Micros> nextFrame_;  // next frame the fixtures have not yet seen
};

}  // namespace zembo::sim
