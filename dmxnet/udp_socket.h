#pragma once

// The bridge's UDP sockets, behind a header that says nothing of the
// platform: udp_socket_posix.cpp is the one implementation so far.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace zembo::dmxnet {

struct Endpoint {
    uint32_t ipv4 = 0;  // host order
    uint16_t port = 0;
};

std::optional<uint32_t> parseIpv4(const std::string& text);

class UdpSocket {
  public:
    UdpSocket() = default;
    ~UdpSocket();
    UdpSocket(UdpSocket&& other) noexcept;
    UdpSocket& operator=(UdpSocket&& other) noexcept;
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Binds to address:port (port 0: one the system picks), sharing the
    // port with other programs that do so too. Empty, or the reason.
    std::string open(uint32_t address, uint16_t port);
    // Receives `group` on the interface that holds `interfaceAddress`.
    std::string joinGroup(uint32_t group, uint32_t interfaceAddress);
    void allowBroadcast();

    bool isOpen() const { return handle_ >= 0; }
    int handle() const { return handle_; }
    uint16_t localPort() const;

    // One waiting datagram (cut to the buffer), or nothing.
    std::optional<std::size_t> receive(std::span<uint8_t> buffer, Endpoint& from);
    void sendTo(std::span<const uint8_t> datagram, const Endpoint& to);

  private:
    void close();
    int handle_ = -1;
};

// Waits up to timeoutMs for a datagram on any of the sockets; false when the
// time ran out or a signal came.
bool waitForDatagrams(std::span<const UdpSocket* const> sockets, int timeoutMs);

// The address of this machine's interface that reaches `peer`, by the
// system's routes, if any reaches it. Nothing is sent.
std::optional<uint32_t> localAddressToward(uint32_t peer);

// The directed broadcast address of the interface holding `address`
// (127.255.255.255 for the loopback), if there is such an interface.
std::optional<uint32_t> broadcastAddressOf(uint32_t address);

}  // namespace zembo::dmxnet
