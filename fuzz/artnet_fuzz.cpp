// Fuzz target: the Art-Net reader. A packet it takes must lie inside the
// datagram and hold 1 to 512 levels; the merge must take it as a console's.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "dmxnet/merge.h"
#include "dmxnet/packets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace zembo::dmxnet;
    const std::span<const uint8_t> datagram(data, size);
    DmxPacket p = readArtNet(datagram, 0);
    if (p.fault != PacketFault::None || p.kind != PacketKind::Levels) {
        return 0;
    }
    if (p.levels.empty() || p.levels.size() > kUniverseSlots || p.levels.data() < data ||
        p.levels.data() + p.levels.size() > data + size) {
        std::fprintf(stderr, "fuzz check failed: levels outside the datagram\n");
        std::abort();
    }
    UniverseMerge merge(OnLoss::Blackout);
    p.cid = sourceIdOf(0x7F000001, 6454);
    merge.receive(p, Protocol::ArtNet, "127.0.0.1:6454", 0);
    if (merge.levels()[0] != p.levels[0]) {
        std::fprintf(stderr, "fuzz check failed: one source's levels are not the universe\n");
        std::abort();
    }
    return 0;
}
