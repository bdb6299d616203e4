#pragma once

// The two network forms a lighting console sends its universes in: Art-Net
// (ArtDmx, ArtPoll) and sACN / E1.31 data packets. The readers take a
// datagram as it arrived and never read past its end; what they cannot use is
// named by its fault, so the bridge can count it.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zembo::dmxnet {

inline constexpr uint16_t kArtnetPort = 6454;
inline constexpr uint16_t kSacnPort = 5568;
inline constexpr int kUniverseSlots = 512;
// The oldest Art-Net protocol version a packet may carry.
inline constexpr uint16_t kArtnetVersion = 14;
inline constexpr uint8_t kSacnDefaultPriority = 100;
inline constexpr uint8_t kSacnMaxPriority = 200;

enum class PacketFault : uint8_t {
    None,
    Short,          // ends before its header or its announced data
    WrongId,        // not "Art-Net" / not an ACN packet of E1.31
    WrongVersion,   // Art-Net older than version 14, or an unknown E1.31 layer
    BadLength,      // no levels, or more than 512
    OtherUniverse,  // well formed, for a universe this bridge does not output
};

// What a packet that is not an error asks for.
enum class PacketKind : uint8_t {
    Levels,   // DMX levels with start code 0
    Poll,     // ArtPoll: a console looking for nodes
    Ignored,  // well formed but nothing for an output (other opcodes, sync, preview, other start
              // codes)
};

// A source's identity: the 16-byte CID of E1.31; Art-Net senders get one
// made from their IPv4 address and port.
using SourceId = std::array<uint8_t, 16>;

struct DmxPacket {
    PacketFault fault = PacketFault::None;
    PacketKind kind = PacketKind::Ignored;
    uint16_t universe = 0;
    uint8_t sequence = 0;
    uint8_t priority = kSacnDefaultPriority;
    bool terminated = false;
    SourceId cid{};
    std::string sourceName;
    // Points into the datagram the packet was read from.
    std::span<const uint8_t> levels;
};

// ArtDmx and ArtPoll; `universe` is the 15-bit port-address the bridge
// outputs (another one is OtherUniverse).
DmxPacket readArtNet(std::span<const uint8_t> datagram, uint16_t universe);
// An E1.31 data packet of `universe` (1..63999).
DmxPacket readSacn(std::span<const uint8_t> datagram, uint16_t universe);

// The reply to an ArtPoll, so that consoles list the bridge as an output
// node of one port on `universe` (its port-address).
struct NodeIdentity {
    std::array<uint8_t, 4> ipv4{};
    uint16_t universe = 0;
    std::string shortName;  // up to 17 characters are sent
    std::string longName;   // up to 63
    std::string report;     // up to 63
};
std::vector<uint8_t> artPollReply(const NodeIdentity& node);

// The multicast group E1.31 sends `universe` to: 239.255.hi.lo, host order.
uint32_t sacnMulticastGroup(uint16_t universe);

// Art-Net's senders carry no CID: the address and port stand for one.
SourceId sourceIdOf(uint32_t ipv4, uint16_t port);

const char* faultName(PacketFault fault);

}  // namespace zembo::dmxnet
