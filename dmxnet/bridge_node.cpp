/*
 * Puts the bridge on the network. open binds the Art-Net socket and the sACN unicast socket and
 * joins the universe's multicast group. serviceOnce waits on all three sockets no longer than the
 * bridge's next due work. takeWaiting drains every datagram into the bridge, answers polls to
 * their sender, then runs tick and announce. The clock is read once per takeWaiting, so every
 * packet of one batch shares a timestamp. identity fills the poll reply, looking up the local
 * address toward a peer when bound to every interface.
 */
#include "dmxnet/bridge_node.h"

#include <algorithm>
#include <array>
#include <utility>

namespace zembo::dmxnet {

namespace {

// Announcements go out at most once every two seconds.
constexpr int64_t kAnnounceIntervalUs = 2'000'000;
// Larger than any packet either protocol sends, so a longer one is seen whole
// in its size and dropped by its reader.
constexpr std::size_t kDatagramBuffer = 2048;

}  // namespace

BridgeNode::BridgeNode(BoxProtocol& box, const BridgeSettings& settings,
                       const ListenSettings& listen, std::function<int64_t()> clockUs)
    : bridge_(box, settings), listen_(listen), clockUs_(std::move(clockUs)) {}

NodeIdentity BridgeNode::identity(uint32_t peer) const {
    NodeIdentity node;
    uint32_t ip = listen_.address;
    if (ip == 0) {
        // Only the last peer is cached: repeated polls from one console reuse the lookup, and a
        // new peer repeats it. A failed lookup stores 0.
        if (!routeToPeer_ || routeToPeer_->first != peer) {
            routeToPeer_ = std::pair{peer, localAddressToward(peer).value_or(0)};
        }
        ip = routeToPeer_->second;
    }
    // The host-order address goes out most significant byte first: 0x7F000001 becomes 127, 0, 0,
    // 1.
    node.ipv4 = {static_cast<uint8_t>(ip >> 24), static_cast<uint8_t>(ip >> 16),
                 static_cast<uint8_t>(ip >> 8), static_cast<uint8_t>(ip)};
    node.universe = bridge_.settings().artnetUniverse;
    node.shortName = "ZEMBO DMX";
    node.longName = "ZEMBO box DMX output on " + listen_.boxPort;
    const BridgeCounts& c = bridge_.counts();
    // The packet count is kept to four digits: 123456 packets show as 3456.
    node.report = "#0001 [" + std::to_string((c.artnetPackets + c.sacnPackets) % 10000) +
                  "] ZEMBO box DMX output on " + listen_.boxPort;
    return node;
}

std::string BridgeNode::open() {
    const BridgeSettings& s = bridge_.settings();
    if (s.artnet) {
        if (std::string e = artnet_.open(listen_.address, listen_.artnetPort); !e.empty()) {
            return "Art-Net " + ipv4Text(listen_.address) + ":" +
                   std::to_string(listen_.artnetPort) + ": " + e;
        }
        // Broadcast is allowed so announce can send to the directed broadcast address.
        artnet_.allowBroadcast();
    }
    if (s.sacn) {
        if (std::string e = sacnUnicast_.open(listen_.address, listen_.sacnPort); !e.empty()) {
            return "sACN " + ipv4Text(listen_.address) + ":" + std::to_string(listen_.sacnPort) +
                   ": " + e;
        }
        const uint32_t group = sacnMulticastGroup(s.sacnUniverse);
        // A socket bound to every interface hears the group itself; one bound
        // to an address needs a second socket, bound to the group.
        UdpSocket& member = listen_.address == 0 ? sacnUnicast_ : sacnGroup_;
        if (listen_.address != 0) {
            // The group socket takes the unicast socket's actual port, which matters when sacnPort
            // is 0 and the system picked it.
            if (std::string e = sacnGroup_.open(group, sacnUnicast_.localPort()); !e.empty()) {
                return "sACN " + ipv4Text(group) + ": " + e;
            }
        }
        // Any error ends open at once with its reason, so the sockets after it stay closed.
        if (std::string e = member.joinGroup(group, listen_.address); !e.empty()) {
            return "sACN " + ipv4Text(group) + ": " + e;
        }
    }
    return {};
}

void BridgeNode::announce(int64_t nowUs) {
    // Announcing needs the Art-Net socket and a concrete listening address to find a broadcast
    // address. nextAnnounceUs_ starts at 0, so the first call that gets past these checks sends at
    // once.
    if (!artnet_.isOpen() || listen_.address == 0 || nowUs < nextAnnounceUs_) {
        return;
    }
    // The next time is set before the lookup, so a failed lookup waits a full interval before it
    // is tried again.
    nextAnnounceUs_ = nowUs + kAnnounceIntervalUs;
    if (const auto broadcast = broadcastAddressOf(listen_.address)) {
        artnet_.sendTo(artPollReply(identity(*broadcast)), {*broadcast, listen_.artnetPort});
    }
}

void BridgeNode::takeWaiting() {
    const int64_t nowUs = clockUs_();
    std::array<uint8_t, kDatagramBuffer> buffer{};
    Endpoint from;
    // Each loop ends when receive yields no value; a closed socket yields none at once.
    while (const auto n = artnet_.isOpen() ? artnet_.receive(buffer, from) : std::nullopt) {
        const std::vector<uint8_t> reply =
            bridge_.takeArtNet(std::span<const uint8_t>(buffer.data(), *n), from.ipv4, from.port,
                               identity(from.ipv4), nowUs);
        if (!reply.empty()) {
            artnet_.sendTo(reply, from);
        }
    }
    // sacnGroup_ is opened only when listening on one address, so otherwise its loop ends at once.
    for (UdpSocket* s : {&sacnUnicast_, &sacnGroup_}) {
        while (const auto n = s->isOpen() ? s->receive(buffer, from) : std::nullopt) {
            bridge_.takeSacn(std::span<const uint8_t>(buffer.data(), *n), from.ipv4, from.port,
                             nowUs);
        }
    }
    // Runs after the sockets are drained, so expiry and a send held back by a busy line happen
    // once per call.
    bridge_.tick(nowUs);
    announce(nowUs);
}

void BridgeNode::serviceOnce(int timeoutMs) {
    // Example: work due in 1500 µs waits (1500 + 999) / 1000 = 2 ms, rounded up so the wait does
    // not end before the work is due. Overdue work clamps to 0, and distant work is capped at
    // timeoutMs.
    const int64_t workInUs = std::min(bridge_.nextWorkUs(), nextAnnounceUs_) - clockUs_();
    const int64_t waitMs = std::clamp<int64_t>((workInUs + 999) / 1000, 0, timeoutMs);
    const std::array<const UdpSocket*, 3> sockets{&artnet_, &sacnUnicast_, &sacnGroup_};
    waitForDatagrams(sockets, static_cast<int>(waitMs));
    takeWaiting();
}

}  // namespace zembo::dmxnet
