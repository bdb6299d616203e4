/*
 * Runs the path from packets to box commands. takeArtNet and takeSacn parse a datagram, take
 * counts faults and hands level packets to the merge, and send pushes the merged levels through
 * the frame sender. tick expires silent sources and retries what a busy line held back, and
 * nextWorkUs says when that is next due. send does nothing until start sets running_. Counters
 * only grow; rates turns their growth since a snapshot into per-second figures.
 */
#include "dmxnet/bridge.h"

#include <algorithm>
#include <numeric>

namespace zembo::dmxnet {

namespace {

// The shortest span rates measures over; calls made sooner return the previous figures.
constexpr int64_t kRateWindowUs = 1'000'000;

}  // namespace

uint64_t BridgeCounts::badTotal() const {
    return std::accumulate(bad.begin(), bad.end(), uint64_t{0});
}

std::string ipv4Text(uint32_t ipv4) {
    return std::to_string(ipv4 >> 24) + "." + std::to_string((ipv4 >> 16) & 0xFF) + "." +
           std::to_string((ipv4 >> 8) & 0xFF) + "." + std::to_string(ipv4 & 0xFF);
}

DmxBridge::DmxBridge(BoxProtocol& box, const BridgeSettings& settings)
    : box_(box), settings_(settings), merge_(settings.onLoss), sender_(box, settings.baud) {}

void DmxBridge::start(int64_t nowUs) {
    box_.DMXONOFF(true);
    // The box's frame is treated as unknown after switching on, so the first send writes every
    // channel.
    sender_.forgetBoxFrame();
    running_ = true;
    rateStartUs_ = nowUs;
    // Brings the box to the merge at once, even before any packet arrives, so it shows the held or
    // blacked-out look.
    send(nowUs);
}

void DmxBridge::stop() {
    if (running_) {
        box_.DMXONOFF(false);
        running_ = false;
    }
}

std::vector<uint8_t> DmxBridge::takeArtNet(std::span<const uint8_t> datagram, uint32_t fromIpv4,
                                           uint16_t fromPort, const NodeIdentity& node,
                                           int64_t nowUs) {
    DmxPacket packet = readArtNet(datagram, settings_.artnetUniverse);
    if (packet.fault == PacketFault::None && packet.kind == PacketKind::Poll) {
        ++counts_.polls;
        // A poll is answered and never reaches take, so it is counted only in polls.
        return artPollReply(node);
    }
    // Art-Net carries no CID, so the sender's address and port stand in as its source id.
    packet.cid = sourceIdOf(fromIpv4, fromPort);
    take(packet, Protocol::ArtNet, fromIpv4, fromPort, nowUs);
    return {};
}

void DmxBridge::takeSacn(std::span<const uint8_t> datagram, uint32_t fromIpv4, uint16_t fromPort,
                         int64_t nowUs) {
    take(readSacn(datagram, settings_.sacnUniverse), Protocol::Sacn, fromIpv4, fromPort, nowUs);
}

void DmxBridge::take(const DmxPacket& packet, Protocol protocol, uint32_t fromIpv4,
                     uint16_t fromPort, int64_t nowUs) {
    if (packet.fault != PacketFault::None) {
        // The fault's enum value indexes bad.
        ++counts_.bad[static_cast<std::size_t>(packet.fault)];
        return;
    }
    if (packet.kind != PacketKind::Levels) {
        // Ignored packets (sync, preview, other start codes) end here uncounted.
        return;
    }
    ++(protocol == Protocol::ArtNet ? counts_.artnetPackets : counts_.sacnPackets);
    const std::string address = ipv4Text(fromIpv4) + ":" + std::to_string(fromPort);
    // receive returns false only for sACN packets out of order; those count as late and cause no
    // send.
    if (!merge_.receive(packet, protocol, address, nowUs)) {
        ++counts_.late;
        return;
    }
    send(nowUs);
}

void DmxBridge::tick(int64_t nowUs) {
    // Expiry runs first, so a lost source's removal, and any blackout it causes, leaves in this
    // same send.
    merge_.expire(nowUs);
    send(nowUs);
}

int64_t DmxBridge::nextWorkUs() const {
    const int64_t expiry = merge_.nextExpiryUs();
    if (running_ && sender_.differs(merge_.levels())) {
        // With changes waiting, work is due at the sooner of the line freeing and a source
        // expiring; with no source, expiry is the int64 maximum.
        return std::min(expiry, sender_.lineFreeUs());
    }
    return expiry;
}

void DmxBridge::send(int64_t nowUs) {
    if (!running_) {
        return;
    }
    const BoxFrameSender::Sent sent = sender_.sendChanges(merge_.levels(), nowUs);
    counts_.channelsChanged += static_cast<uint64_t>(sent.changed);
    counts_.lineBytes += static_cast<uint64_t>(sent.bytes);
}

BridgeRates DmxBridge::rates(int64_t nowUs) {
    const int64_t span = nowUs - rateStartUs_;
    // Example: over 1.25 s with 55 new packets, packetsPerSecond is 55 / 1.25 = 44.
    if (span >= kRateWindowUs) {
        const double seconds = static_cast<double>(span) / 1e6;
        const auto per = [seconds](uint64_t now, uint64_t before) {
            return static_cast<double>(now - before) / seconds;
        };
        lastRates_.packetsPerSecond = per(counts_.artnetPackets + counts_.sacnPackets,
                                          rateStart_.artnetPackets + rateStart_.sacnPackets);
        lastRates_.channelsPerSecond = per(counts_.channelsChanged, rateStart_.channelsChanged);
        // At 10 bits a byte, 115200 baud carries 11520 bytes a second, so 115 bytes a second reads
        // as about 1 %.
        const double lineBytesPerSecond = static_cast<double>(settings_.baud) / 10.0;
        lastRates_.lineLoadPercent =
            100.0 * per(counts_.lineBytes, rateStart_.lineBytes) / lineBytesPerSecond;
        rateStart_ = counts_;
        rateStartUs_ = nowUs;
    }
    return lastRates_;
}

const Source* DmxBridge::leadingSource() const {
    const Source* lead = nullptr;
    for (const Source& s : merge_.sources()) {
        if (lead == nullptr || s.priority > lead->priority ||
            (s.priority == lead->priority && s.lastHeardUs >= lead->lastHeardUs)) {
            lead = &s;
        }
    }
    return lead;
}

}  // namespace zembo::dmxnet
