// Fuzz target: the E1.31 reader. A packet it takes must lie inside the
// datagram, hold 1 to 512 levels and a priority up to 200; the merge must
// take it, and its terminated form must leave the universe dark.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "dmxnet/merge.h"
#include "dmxnet/packets.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace zembo::dmxnet;
    const std::span<const uint8_t> datagram(data, size);
    if (size >= 115) {
        // Whatever universe the input names, read it as the one listened to.
        const auto universe = static_cast<uint16_t>((data[113] << 8) | data[114]);
        readSacn(datagram, universe == 0 ? 1 : universe);
    }
    const DmxPacket p = readSacn(datagram, 1);
    if (p.fault != PacketFault::None || p.kind != PacketKind::Levels) {
        return 0;
    }
    if (p.priority > kSacnMaxPriority) {
        fail("priority above 200");
    }
    UniverseMerge merge(OnLoss::Blackout);
    merge.receive(p, Protocol::Sacn, "127.0.0.1:5568", 0);
    if (p.terminated) {
        if (!merge.sources().empty()) {
            fail("a terminated stream left a source");
        }
        return 0;
    }
    if (p.levels.empty() || p.levels.size() > kUniverseSlots || p.levels.data() < data ||
        p.levels.data() + p.levels.size() > data + size) {
        fail("levels outside the datagram");
    }
    if (merge.levels()[p.levels.size() - 1] != p.levels.back()) {
        fail("one source's levels are not the universe");
    }
    return 0;
}
