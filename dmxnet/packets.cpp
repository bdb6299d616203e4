/*
 * Reads and writes Art-Net and E1.31 datagrams at fixed byte offsets. Each reader checks the size
 * before the reads that depend on it and returns a fault packet at the first thing that does not
 * fit. The levels span in a parsed packet points back into the datagram. Art-Net's opcode and
 * port-address are little-endian and its other fields big-endian; E1.31 is big-endian throughout.
 * The builders write an ArtPollReply into a zero-filled buffer and derive multicast groups and
 * Art-Net source ids.
 */
#include "dmxnet/packets.h"

#include <algorithm>
#include <cstring>

namespace zembo::dmxnet {

namespace {

constexpr std::array<uint8_t, 8> kArtnetId{'A', 'r', 't', '-', 'N', 'e', 't', 0};
constexpr uint16_t kOpPoll = 0x2000;
constexpr uint16_t kOpPollReply = 0x2100;
constexpr uint16_t kOpDmx = 0x5000;
constexpr std::size_t kArtnetHeader = 12;  // id, opcode, version
constexpr std::size_t kArtdmxHeader = 18;  // ... sequence, physical, port-address, length
constexpr std::size_t kArtpollReplySize = 239;

constexpr std::array<uint8_t, 12> kAcnId{'A', 'S', 'C', '-', 'E', '1', '.', '1', '7', 0, 0, 0};
constexpr uint32_t kVectorRootE131Data = 0x00000004;
constexpr uint32_t kVectorE131DataPacket = 0x00000002;
constexpr uint8_t kVectorDmpSetProperty = 0x02;
constexpr uint8_t kDmpAddressType = 0xA1;
constexpr std::size_t kRootPdu = 16;
constexpr std::size_t kFramingPdu = 38;
constexpr std::size_t kDmpPdu = 115;
constexpr std::size_t kSacnHeader = 126;  // through the start code
constexpr uint8_t kOptionPreview = 0x80;
constexpr uint8_t kOptionTerminated = 0x40;
constexpr uint16_t kSacnLastUniverse = 63999;

uint16_t bigEndian16(std::span<const uint8_t> d, std::size_t at) {
    return static_cast<uint16_t>((d[at] << 8) | d[at + 1]);
}
uint32_t bigEndian32(std::span<const uint8_t> d, std::size_t at) {
    return (static_cast<uint32_t>(d[at]) << 24) | (static_cast<uint32_t>(d[at + 1]) << 16) |
           (static_cast<uint32_t>(d[at + 2]) << 8) | d[at + 3];
}

DmxPacket fault(PacketFault f) {
    DmxPacket p;
    p.fault = f;
    return p;
}

// A PDU's flags and length: the flags nibble is 7, and the length covers
// the rest of the datagram from `at`.
bool pduSpansRest(std::span<const uint8_t> d, std::size_t at) {
    const uint16_t word = bigEndian16(d, at);
    // Example: in a 638-byte datagram the root PDU at 16 must carry flags 7 and length 622.
    return (word >> 12) == 0x7 && (word & 0x0FFF) == d.size() - at;
}

std::string fixedText(std::span<const uint8_t> d, std::size_t at, std::size_t size) {
    const auto begin = d.begin() + static_cast<std::ptrdiff_t>(at);
    // The text ends at the first zero byte, or at the field's end when there is none.
    const auto end = std::find(begin, begin + static_cast<std::ptrdiff_t>(size), uint8_t{0});
    return std::string(begin, end);
}

void putText(std::vector<uint8_t>& out, std::size_t at, std::size_t field, const std::string& s) {
    // At most field - 1 bytes go into the zero-filled buffer, so each text keeps a closing zero;
    // longer strings are cut.
    const std::size_t n = std::min(s.size(), field - 1);
    std::memcpy(out.data() + at, s.data(), n);
}

}  // namespace

DmxPacket readArtNet(std::span<const uint8_t> d, uint16_t universe) {
    if (d.size() < kArtnetHeader) {
        return fault(PacketFault::Short);
    }
    if (!std::equal(kArtnetId.begin(), kArtnetId.end(), d.begin())) {
        return fault(PacketFault::WrongId);
    }
    // The opcode is little-endian: ArtDmx arrives as bytes 0x00 0x50.
    const auto opcode = static_cast<uint16_t>(d[8] | (d[9] << 8));
    if (bigEndian16(d, 10) < kArtnetVersion) {
        return fault(PacketFault::WrongVersion);
    }
    DmxPacket p;
    if (opcode == kOpPoll) {
        p.kind = PacketKind::Poll;
        return p;
    }
    if (opcode != kOpDmx) {
        // Other opcodes are well formed but Ignored, with no fault.
        return p;
    }
    if (d.size() < kArtdmxHeader) {
        return fault(PacketFault::Short);
    }
    const uint16_t length = bigEndian16(d, 16);
    // Length is checked first, so kArtdmxHeader + length stays small for the size test below.
    if (length == 0 || length > kUniverseSlots) {
        return fault(PacketFault::BadLength);
    }
    if (d.size() < kArtdmxHeader + length) {
        return fault(PacketFault::Short);
    }
    // The 15-bit port-address: the low byte at 14, the top seven bits at 15.
    p.universe = static_cast<uint16_t>(((d[15] & 0x7F) << 8) | d[14]);
    if (p.universe != universe) {
        return fault(PacketFault::OtherUniverse);
    }
    p.kind = PacketKind::Levels;
    p.sequence = d[12];
    // The levels point into d, so they are valid only while the datagram lives.
    p.levels = d.subspan(kArtdmxHeader, length);
    return p;
}

DmxPacket readSacn(std::span<const uint8_t> d, uint16_t universe) {
    if (d.size() < kSacnHeader) {
        return fault(PacketFault::Short);
    }
    // The preamble size must be 0x0010 and the postamble 0, followed by the ACN identifier at
    // offset 4.
    if (bigEndian16(d, 0) != 0x0010 || bigEndian16(d, 2) != 0 ||
        !std::equal(kAcnId.begin(), kAcnId.end(), d.begin() + 4)) {
        return fault(PacketFault::WrongId);
    }
    DmxPacket p;
    if (bigEndian32(d, 18) != kVectorRootE131Data) {
        // Synchronisation and discovery: nothing for the levels.
        return p;
    }
    if (bigEndian32(d, 40) != kVectorE131DataPacket || d[117] != kVectorDmpSetProperty ||
        d[118] != kDmpAddressType || bigEndian16(d, 119) != 0 || bigEndian16(d, 121) != 1) {
        return fault(PacketFault::WrongVersion);
    }
    // The count includes the start code, so 513 means 512 levels.
    const uint16_t count = bigEndian16(d, 123);  // the start code and the levels
    if (count < 2 || count > kUniverseSlots + 1) {
        return fault(PacketFault::BadLength);
    }
    // The start code is both the header's last byte and the first counted one, hence the -1: a
    // count of 513 needs 638 bytes.
    if (d.size() < kSacnHeader - 1 + count) {
        return fault(PacketFault::Short);
    }
    // The rest beyond the levels would be junk the lengths do not cover.
    d = d.first(kSacnHeader - 1 + count);
    // The datagram is cut first, so each PDU's length must reach exactly to the end of the levels.
    if (!pduSpansRest(d, kRootPdu) || !pduSpansRest(d, kFramingPdu) || !pduSpansRest(d, kDmpPdu)) {
        return fault(PacketFault::BadLength);
    }
    if (d[108] > kSacnMaxPriority) {
        return fault(PacketFault::WrongVersion);
    }
    p.universe = bigEndian16(d, 113);
    if (p.universe == 0 || p.universe > kSacnLastUniverse) {
        return fault(PacketFault::WrongVersion);
    }
    if (p.universe != universe) {
        return fault(PacketFault::OtherUniverse);
    }
    std::copy_n(d.begin() + 22, p.cid.size(), p.cid.begin());
    p.sourceName = fixedText(d, 44, 64);
    p.priority = d[108];
    p.sequence = d[111];
    const uint8_t options = d[112];
    p.terminated = (options & kOptionTerminated) != 0;
    // A terminated packet is Levels with no levels, so the merge removes its source even when
    // preview or its start code would otherwise have it ignored.
    if (p.terminated) {
        p.kind = PacketKind::Levels;
        return p;
    }
    // Preview data or a nonzero start code is well formed but Ignored.
    if ((options & kOptionPreview) != 0 || d[125] != 0) {
        return p;
    }
    p.kind = PacketKind::Levels;
    p.levels = d.subspan(kSacnHeader, count - 1u);
    return p;
}

std::vector<uint8_t> artPollReply(const NodeIdentity& node) {
    std::vector<uint8_t> out(kArtpollReplySize, 0);
    std::copy(kArtnetId.begin(), kArtnetId.end(), out.begin());
    out[8] = kOpPollReply & 0xFF;
    out[9] = kOpPollReply >> 8;
    std::copy(node.ipv4.begin(), node.ipv4.end(), out.begin() + 10);
    out[14] = kArtnetPort & 0xFF;
    out[15] = kArtnetPort >> 8;
    // The port-address splits into bits 14-8 as net, 7-4 as sub-net and 3-0 at offset 190: 0x0123
    // gives net 1, sub-net 2, universe 3.
    out[18] = static_cast<uint8_t>((node.universe >> 8) & 0x7F);  // net
    out[19] = static_cast<uint8_t>((node.universe >> 4) & 0x0F);  // sub-net
    putText(out, 26, 18, node.shortName);
    putText(out, 44, 64, node.longName);
    putText(out, 108, 64, node.report);
    out[173] = 1;     // one port
    out[174] = 0x80;  // it outputs DMX512
    out[182] = 0x80;  // and data is being output
    out[190] = static_cast<uint8_t>(node.universe & 0x0F);
    return out;
}

uint32_t sacnMulticastGroup(uint16_t universe) {
    // Example: universe 1 gives 0xEFFF0001, that is 239.255.0.1.
    return (239u << 24) | (255u << 16) | universe;
}

SourceId sourceIdOf(uint32_t ipv4, uint16_t port) {
    SourceId id{};
    // The id is 'A', 'N', zeros, then the address and port big-endian in bytes 10 to 15, so each
    // address and port pair gives its own id.
    id[0] = 'A';
    id[1] = 'N';
    id[10] = static_cast<uint8_t>(ipv4 >> 24);
    id[11] = static_cast<uint8_t>(ipv4 >> 16);
    id[12] = static_cast<uint8_t>(ipv4 >> 8);
    id[13] = static_cast<uint8_t>(ipv4);
    id[14] = static_cast<uint8_t>(port >> 8);
    id[15] = static_cast<uint8_t>(port);
    return id;
}

const char* faultName(PacketFault f) {
    switch (f) {
        case PacketFault::None:
            return "none";
        case PacketFault::Short:
            return "short";
        case PacketFault::WrongId:
            return "wrong id";
        case PacketFault::WrongVersion:
            return "wrong version";
        case PacketFault::BadLength:
            return "bad length";
        case PacketFault::OtherUniverse:
            return "other universe";
    }
    // Reached only for a value outside the enum.
    return "?";
}

}  // namespace zembo::dmxnet
