#pragma once

// The bridge on the loopback with the virtual box behind it: the test plays
// the console with its own socket, the box runs on virtual time.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "dmxnet/bridge_node.h"
#include "sim/dmx.h"
#include "tests/dmxnet/packet_builders.h"
#include "tests/e2e/session.h"

namespace zembo::dmxnet::testing {

inline constexpr uint32_t kLoopback = 0x7F000001;

class BridgeRig {
  public:
    explicit BridgeRig(BridgeSettings settings = {}, const sim::BoxConfig& box = {},
                       uint32_t listenAddress = kLoopback)
        : session(box) {
        session.proto.TESTPROGRAMMERREADY(session.identity);
        ListenSettings listen;
        listen.address = listenAddress;
        listen.artnetPort = 0;
        listen.sacnPort = 0;
        listen.boxPort = "COM1";
        node = std::make_unique<BridgeNode>(session.proto, settings, listen,
                                            [this] { return session.now(); });
        openError = node->open();
        console.open(kLoopback, 0);
        const in_addr loopback{htonl(kLoopback)};
        ::setsockopt(console.handle(), IPPROTO_IP, IP_MULTICAST_IF, &loopback, sizeof loopback);
        node->bridge().start(session.now());
        flush();
        session.clearWire();
    }

    void toArtNet(const Bytes& packet) { console.sendTo(packet, {kLoopback, node->artnetPort()}); }
    void toSacn(const Bytes& packet) { console.sendTo(packet, {kLoopback, node->sacnPort()}); }
    void toSacnGroup(const Bytes& packet, uint16_t universe) {
        console.sendTo(packet, {sacnMulticastGroup(universe), node->sacnPort()});
    }

    // Takes what arrived and lets the line carry everything the bridge sends,
    // moving virtual time on as the line would.
    void flush() {
        node->serviceOnce(0);
        while (node->bridge().hasUnsentChanges()) {
            const int64_t next = node->bridge().nextWorkUs();
            session.box.manualClock()->sleepUntil(next);
            node->takeWaiting();
        }
        sim::ManualClock& clock = *session.box.manualClock();
        clock.sleepUntil(std::max(node->bridge().lineFreeUs(), session.box.model.hostLineFreeAt()));
        session.settle();
    }
    // Virtual time passes with nothing arriving.
    void wait(int64_t us) {
        session.box.manualClock()->advance(us);
        node->takeWaiting();
        session.settle();
    }

    const sim::DmxFrame& frame() const { return session.box.model.dmx().frame(); }
    DmxBridge& bridge() { return node->bridge(); }

    // A reply to the console, if one came within a short wait.
    std::optional<Bytes> consoleReceives() {
        const std::array<const UdpSocket*, 1> sockets{&console};
        if (!waitForDatagrams(sockets, 1000)) {
            return std::nullopt;
        }
        Bytes buffer(2048);
        Endpoint from;
        const auto n = console.receive(buffer, from);
        if (!n) {
            return std::nullopt;
        }
        buffer.resize(*n);
        return buffer;
    }

    e2e::Session session;
    std::unique_ptr<BridgeNode> node;
    std::string openError;
    UdpSocket console;
};

inline sim::DmxFrame frameOf(std::initializer_list<uint8_t> first) {
    sim::DmxFrame f{};
    std::copy(first.begin(), first.end(), f.begin());
    return f;
}

}  // namespace zembo::dmxnet::testing
