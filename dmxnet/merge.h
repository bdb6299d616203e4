#pragma once

// The universe as the console means it, from every source that sends it:
// the highest priority wins; sources of equal priority merge highest level
// first (HTP). A source that says it stops, or is not heard for the data-loss
// time, leaves; when none is left the last look is held or blacked out.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "dmxnet/packets.h"

namespace zembo::dmxnet {

using Levels = std::array<uint8_t, kUniverseSlots>;

// E1.31's network data loss time.
inline constexpr int64_t kDataLossUs = 2'500'000;

enum class OnLoss : uint8_t { Hold, Blackout };

enum class Protocol : uint8_t { ArtNet, Sacn };

struct Source {
    SourceId id{};
    Protocol protocol = Protocol::Sacn;
    std::string name;     // the sACN source name, or the Art-Net sender's address
    std::string address;  // where it sends from
    uint8_t priority = kSacnDefaultPriority;
    uint8_t sequence = 0;
    bool sequenceKnown = false;
    int64_t lastHeardUs = 0;
    Levels levels{};
};

class UniverseMerge {
  public:
    explicit UniverseMerge(OnLoss onLoss) : onLoss_(onLoss) {}

    // A packet of levels (or a terminated stream) from a source. False when
    // it came out of order and was dropped.
    bool receive(const DmxPacket& packet, Protocol protocol, const std::string& address,
                 int64_t nowUs);
    // Sources silent for the data-loss time leave.
    void expire(int64_t nowUs);

    // The merged universe; with no source, the held or blacked-out look.
    const Levels& levels() const { return levels_; }
    const std::vector<Source>& sources() const { return sources_; }
    // When the next source would be lost, if any sends.
    int64_t nextExpiryUs() const;

  private:
    void remerge();

    OnLoss onLoss_;
    std::vector<Source> sources_;
    Levels levels_{};
};

}  // namespace zembo::dmxnet
