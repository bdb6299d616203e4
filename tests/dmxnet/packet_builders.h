#pragma once

// Art-Net and E1.31 packets as a console sends them, built here from the
// published layouts (Art-Net 4: ArtDmx, ArtPoll; ANSI E1.31-2018: the data
// packet), not from the bridge's own code.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zembo::dmxnet::testing {

using Bytes = std::vector<uint8_t>;

inline Bytes artDmx(uint16_t portAddress, const Bytes& levels, uint8_t sequence = 0) {
    Bytes p = {'A',
               'r',
               't',
               '-',
               'N',
               'e',
               't',
               0,
               0x00,
               0x50,  // OpDmx, low byte first
               0,
               14,  // protocol version 14, high byte first
               sequence,
               0,
               static_cast<uint8_t>(portAddress & 0xFF),
               static_cast<uint8_t>(portAddress >> 8),
               static_cast<uint8_t>(levels.size() >> 8),
               static_cast<uint8_t>(levels.size() & 0xFF)};
    p.insert(p.end(), levels.begin(), levels.end());
    return p;
}

inline Bytes artPoll() {
    return {'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x20, 0, 14, 0x02, 0x00};
}

struct SacnSource {
    std::array<uint8_t, 16> cid{};
    std::string name = "test console";
    uint8_t priority = 100;
};

inline void put16(Bytes& p, std::size_t at, uint16_t v) {
    p[at] = static_cast<uint8_t>(v >> 8);
    p[at + 1] = static_cast<uint8_t>(v & 0xFF);
}

// An E1.31 data packet; options: 0x40 stream terminated, 0x80 preview.
inline Bytes sacnData(const SacnSource& source, uint16_t universe, const Bytes& levels,
                      uint8_t sequence, uint8_t options = 0, uint8_t startCode = 0) {
    const std::size_t size = 126 + levels.size();
    Bytes p(size, 0);
    put16(p, 0, 0x0010);  // preamble size
    const char acn[] = "ASC-E1.17";
    std::copy(acn, acn + 9, p.begin() + 4);
    put16(p, 16, static_cast<uint16_t>(0x7000 | (size - 16)));
    p[21] = 0x04;  // kVectorRootE131Data
    std::copy(source.cid.begin(), source.cid.end(), p.begin() + 22);
    put16(p, 38, static_cast<uint16_t>(0x7000 | (size - 38)));
    p[43] = 0x02;  // kVectorE131DataPacket
    std::copy(source.name.begin(), source.name.end(), p.begin() + 44);
    p[108] = source.priority;
    p[111] = sequence;
    p[112] = options;
    put16(p, 113, universe);
    put16(p, 115, static_cast<uint16_t>(0x7000 | (size - 115)));
    p[117] = 0x02;  // kVectorDmpSetProperty
    p[118] = 0xA1;
    put16(p, 121, 1);  // address increment
    put16(p, 123, static_cast<uint16_t>(levels.size() + 1));
    p[125] = startCode;
    std::copy(levels.begin(), levels.end(), p.begin() + 126);
    return p;
}

inline SacnSource sacnSource(uint8_t tag, uint8_t priority, std::string name = "test console") {
    SacnSource s;
    s.cid.fill(tag);
    s.priority = priority;
    s.name = std::move(name);
    return s;
}

}  // namespace zembo::dmxnet::testing
