#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dmxnet/box_frame_sender.h"
#include "dmxnet/merge.h"
#include "dmxnet/packets.h"
#include "protocol/box_protocol.h"

namespace zembo::dmxnet {

struct BridgeSettings {
    bool artnet = true;
    bool sacn = true;
    uint16_t artnetUniverse = 0;  // port-address
    uint16_t sacnUniverse = 1;
    OnLoss onLoss = OnLoss::Hold;
    int32_t baud = 115200;
};

// The counts behind the terminal's and the window's status.
struct BridgeCounts {
    uint64_t artnetPackets = 0;
    uint64_t sacnPackets = 0;
    uint64_t polls = 0;
    uint64_t late = 0;              // sACN packets out of order
    std::array<uint64_t, 6> bad{};  // by PacketFault
    uint64_t channelsChanged = 0;
    uint64_t lineBytes = 0;

    uint64_t badTotal() const;
};

// What the last full second looked like.
struct BridgeRates {
    double packetsPerSecond = 0;
    double channelsPerSecond = 0;
    double lineLoadPercent = 0;
};

// The console's universe into the box's DMX frame: packets in, the merge, and
// the box's level commands out. Time is given by the caller, in microseconds
// of a monotonic clock, so tests can run it on virtual time.
class DmxBridge {
  public:
    DmxBridge(BoxProtocol& box, const BridgeSettings& settings);

    const BridgeSettings& settings() const { return settings_; }

    // The box's output on, its frame brought to the merged universe.
    void start(int64_t nowUs);
    // The output off, as the fader desk leaves it when it closes.
    void stop();

    // A datagram from the Art-Net or the sACN socket. An ArtPoll is answered
    // by the reply `node` describes, which the result carries.
    std::vector<uint8_t> takeArtNet(std::span<const uint8_t> datagram, uint32_t fromIpv4,
                                    uint16_t fromPort, const NodeIdentity& node, int64_t nowUs);
    void takeSacn(std::span<const uint8_t> datagram, uint32_t fromIpv4, uint16_t fromPort,
                  int64_t nowUs);

    // Data loss, and what the line could not take before.
    void tick(int64_t nowUs);
    // When tick has work next: the line is free for waiting changes, or a
    // source would be lost.
    int64_t nextWorkUs() const;
    // Levels the box does not show yet (the line was busy).
    bool hasUnsentChanges() const { return running_ && sender_.differs(merge_.levels()); }
    // When the line has carried everything sent so far, by the bridge's reckoning.
    int64_t lineFreeUs() const { return sender_.lineFreeUs(); }

    const Levels& levels() const { return merge_.levels(); }
    const std::vector<Source>& sources() const { return merge_.sources(); }
    const BridgeCounts& counts() const { return counts_; }
    // Rates over the last full second.
    BridgeRates rates(int64_t nowUs);
    // The source whose levels the box shows now (the highest priority, the
    // latest heard among equals), or nothing.
    const Source* leadingSource() const;

  private:
    void take(const DmxPacket& packet, Protocol protocol, uint32_t fromIpv4, uint16_t fromPort,
              int64_t nowUs);
    void send(int64_t nowUs);

    BoxProtocol& box_;
    BridgeSettings settings_;
    UniverseMerge merge_;
    BoxFrameSender sender_;
    BridgeCounts counts_;
    bool running_ = false;

    int64_t rateStartUs_ = 0;
    BridgeCounts rateStart_;
    BridgeRates lastRates_;
};

std::string ipv4Text(uint32_t ipv4);

}  // namespace zembo::dmxnet
