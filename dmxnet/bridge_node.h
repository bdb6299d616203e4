#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "dmxnet/bridge.h"
#include "dmxnet/udp_socket.h"

namespace zembo::dmxnet {

// Where the bridge listens. Its ports are Art-Net's and sACN's own; tests
// give others (0 = one the system picks).
struct ListenSettings {
    uint32_t address = 0x7F000001;  // 127.0.0.1; 0 = every interface
    uint16_t artnetPort = kArtnetPort;
    uint16_t sacnPort = kSacnPort;
    // Named in the Art-Net reply: which box port this node drives.
    std::string boxPort;
};

// The bridge on the network: its sockets (Art-Net; sACN unicast and the
// universe's multicast group), the answers to ArtPoll, and a reply sent now
// and then to the directed broadcast of the listening interface, so a console
// that polls where this node cannot hear it still lists it. One thread: the
// caller services it from its loop.
class BridgeNode {
  public:
    // `clockUs` gives the time in microseconds of a monotonic clock.
    BridgeNode(BoxProtocol& box, const BridgeSettings& settings, const ListenSettings& listen,
               std::function<int64_t()> clockUs);

    // Opens the sockets; empty, or the reason.
    std::string open();
    // Waits up to timeoutMs for datagrams (less when the bridge has work
    // sooner), takes every one that is there, and does the bridge's due work.
    void serviceOnce(int timeoutMs);
    // Takes what is there without waiting.
    void takeWaiting();
    int64_t nowUs() const { return clockUs_(); }

    DmxBridge& bridge() { return bridge_; }
    uint16_t artnetPort() const { return artnet_.localPort(); }
    uint16_t sacnPort() const { return sacnUnicast_.localPort(); }
    // The node as a console at `peer` sees it: a node listening on every
    // interface names the one that reaches the console, since 0.0.0.0 tells
    // a console nothing.
    NodeIdentity identity(uint32_t peer) const;

  private:
    void announce(int64_t nowUs);

    DmxBridge bridge_;
    ListenSettings listen_;
    UdpSocket artnet_;
    UdpSocket sacnUnicast_;
    UdpSocket sacnGroup_;
    std::function<int64_t()> clockUs_;
    int64_t nextAnnounceUs_ = 0;
    // The last peer asked about and the interface that reaches it.
    mutable std::optional<std::pair<uint32_t, uint32_t>> routeToPeer_;
};

}  // namespace zembo::dmxnet
