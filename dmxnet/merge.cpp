/*
 * Keeps one entry per source id. receive replaces that source's levels, and remerge rebuilds the
 * whole universe after every change: it finds the top priority among the sources, then merges the
 * sources at that priority channel by channel by their maximum. Terminated packets and expire
 * remove sources. nextExpiryUs tells when expire next has work.
 */
#include "dmxnet/merge.h"

#include <algorithm>
#include <limits>

namespace zembo::dmxnet {

namespace {

// E1.31's rule: a packet up to 20 behind the last one is late and dropped;
// further back, the source has started again.
bool outOfOrder(const Source& s, uint8_t sequence) {
    if (!s.sequenceKnown) {
        return false;
    }
    // The difference is taken mod 256 and read as signed. With a last sequence of 250: new 3 gives
    // 9, newer and kept; new 240 gives -10, dropped; a repeated 250 gives 0, dropped.
    const auto step = static_cast<int8_t>(static_cast<uint8_t>(sequence - s.sequence));
    return step <= 0 && step > -20;
}

}  // namespace

bool UniverseMerge::receive(const DmxPacket& packet, Protocol protocol, const std::string& address,
                            int64_t nowUs) {
    auto it = std::find_if(sources_.begin(), sources_.end(),
                           [&](const Source& s) { return s.id == packet.cid; });
    // A termination from an unknown source is accepted and changes nothing.
    if (packet.terminated) {
        if (it != sources_.end()) {
            sources_.erase(it);
            remerge();
        }
        return true;
    }
    if (it == sources_.end()) {
        sources_.push_back(Source{});
        it = sources_.end() - 1;
        it->id = packet.cid;
    } else if (protocol == Protocol::Sacn && outOfOrder(*it, packet.sequence)) {
        return false;
    }
    Source& s = *it;
    s.protocol = protocol;
    s.address = address;
    s.name = packet.sourceName.empty() ? address : packet.sourceName;
    s.priority = packet.priority;
    s.sequence = packet.sequence;
    // Art-Net's sequence 0 means the sender does not count.
    s.sequenceKnown = protocol == Protocol::Sacn;
    s.lastHeardUs = nowUs;
    // A shorter packet leaves the channels beyond its end at 0, not at their previous level.
    s.levels.fill(0);
    std::copy(packet.levels.begin(), packet.levels.end(), s.levels.begin());
    remerge();
    return true;
}

void UniverseMerge::expire(int64_t nowUs) {
    // Silence of exactly the data-loss time already counts as lost.
    const auto lost = [nowUs](const Source& s) { return nowUs - s.lastHeardUs >= kDataLossUs; };
    if (std::any_of(sources_.begin(), sources_.end(), lost)) {
        sources_.erase(std::remove_if(sources_.begin(), sources_.end(), lost), sources_.end());
        remerge();
    }
}

int64_t UniverseMerge::nextExpiryUs() const {
    int64_t next = std::numeric_limits<int64_t>::max();
    for (const Source& s : sources_) {
        next = std::min(next, s.lastHeardUs + kDataLossUs);
    }
    return next;
}

void UniverseMerge::remerge() {
    // With OnLoss::Hold, levels_ keeps the last merged look.
    if (sources_.empty()) {
        if (onLoss_ == OnLoss::Blackout) {
            levels_.fill(0);
        }
        return;
    }
    uint8_t top = 0;
    for (const Source& s : sources_) {
        top = std::max(top, s.priority);
    }
    levels_.fill(0);
    for (const Source& s : sources_) {
        if (s.priority != top) {
            continue;
        }
        for (std::size_t i = 0; i < levels_.size(); ++i) {
            levels_[i] = std::max(levels_[i], s.levels[i]);
        }
    }
}

}  // namespace zembo::dmxnet
