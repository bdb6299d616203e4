/*
 * Implements the header's UDP calls on POSIX sockets. After open, each UdpSocket owns one
 * non-blocking descriptor, or holds -1 while closed, and each member passes it straight to the
 * system call it needs. Addresses and ports stay in host order until socketAddress or ntohl/ntohs
 * convert them at the call. A socket is opened before groups are joined, broadcast is allowed or
 * datagrams are read; waitForDatagrams sleeps until one has data and receive drains it. The two
 * route helpers only read the system's tables.
 */
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "dmxnet/udp_socket.h"

namespace zembo::dmxnet {

namespace {

sockaddr_in socketAddress(uint32_t ipv4, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(ipv4);
    a.sin_port = htons(port);
    return a;
}

// Any port does for asking the route; the discard service's says so.
constexpr uint16_t kRouteProbePort = 9;

// Reads errno, so it must run before any other call that could change it.
std::string systemError(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

std::optional<uint32_t> parseIpv4(const std::string& text) {
    in_addr a{};
    if (::inet_pton(AF_INET, text.c_str(), &a) != 1) {
        return std::nullopt;
    }
    return ntohl(a.s_addr);
}

UdpSocket::~UdpSocket() {
    close();
}

UdpSocket::UdpSocket(UdpSocket&& other) noexcept : handle_(other.handle_) {
    other.handle_ = -1;
}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
    // Without this check a self-move would close the descriptor it then keeps.
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

void UdpSocket::close() {
    if (handle_ >= 0) {
        ::close(handle_);
        handle_ = -1;
    }
}

std::string UdpSocket::open(uint32_t address, uint16_t port) {
    close();
    handle_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (handle_ < 0) {
        return systemError("socket");
    }
    const int on = 1;
    ::setsockopt(handle_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in a = socketAddress(address, port);
    if (::bind(handle_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        // Built before close(), which could overwrite errno.
        std::string error = systemError("bind");
        close();
        return error;
    }
    return {};
}

std::string UdpSocket::joinGroup(uint32_t group, uint32_t interfaceAddress) {
    ip_mreq request{};
    request.imr_multiaddr.s_addr = htonl(group);
    request.imr_interface.s_addr = htonl(interfaceAddress);
    if (::setsockopt(handle_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) != 0) {
        return systemError("IP_ADD_MEMBERSHIP");
    }
    return {};
}

void UdpSocket::allowBroadcast() {
    const int on = 1;
    ::setsockopt(handle_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
}

uint16_t UdpSocket::localPort() const {
    sockaddr_in a{};
    socklen_t size = sizeof a;
    // 0 when getsockname fails, as on a closed socket; after open with port 0 this is how the
    // chosen port is learned.
    if (::getsockname(handle_, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
        return 0;
    }
    return ntohs(a.sin_port);
}

std::optional<std::size_t> UdpSocket::receive(std::span<uint8_t> buffer, Endpoint& from) {
    sockaddr_in a{};
    socklen_t size = sizeof a;
    // With nothing queued the non-blocking call fails and the result is nothing. Example: a
    // 600-byte datagram into a 530-byte buffer gives 600 here and 530 to the caller.
    const ssize_t n = ::recvfrom(handle_, buffer.data(), buffer.size(), MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&a), &size);
    if (n < 0) {
        return std::nullopt;
    }
    from.ipv4 = ntohl(a.sin_addr.s_addr);
    from.port = ntohs(a.sin_port);
    // MSG_TRUNC gives the datagram's real size; only the buffer holds bytes.
    return std::min(static_cast<std::size_t>(n), buffer.size());
}

void UdpSocket::sendTo(std::span<const uint8_t> datagram, const Endpoint& to) {
    const sockaddr_in a = socketAddress(to.ipv4, to.port);
    // A lost reply is Art-Net's normal case: the console polls again.
    (void)::sendto(handle_, datagram.data(), datagram.size(), 0,
                   reinterpret_cast<const sockaddr*>(&a), sizeof a);
}

bool waitForDatagrams(std::span<const UdpSocket* const> sockets, int timeoutMs) {
    std::vector<pollfd> fds;
    for (const UdpSocket* s : sockets) {
        if (s != nullptr && s->isOpen()) {
            fds.push_back({s->handle(), POLLIN, 0});
        }
    }
    // poll gives 0 on time-out and -1 on a signal, both false; with no open sockets it only waits
    // out the time.
    return ::poll(fds.data(), fds.size(), timeoutMs) > 0;
}

std::optional<uint32_t> localAddressToward(uint32_t peer) {
    const int handle = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (handle < 0) {
        return std::nullopt;
    }
    // Connecting a datagram socket only chooses its route and source address.
    const sockaddr_in to = socketAddress(peer, kRouteProbePort);
    sockaddr_in own{};
    socklen_t size = sizeof own;
    std::optional<uint32_t> found;
    // connect fails when no route reaches the peer; the probe socket is closed either way.
    if (::connect(handle, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
        ::getsockname(handle, reinterpret_cast<sockaddr*>(&own), &size) == 0) {
        found = ntohl(own.sin_addr.s_addr);
    }
    ::close(handle);
    return found;
}

std::optional<uint32_t> broadcastAddressOf(uint32_t address) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return std::nullopt;
    }
    std::optional<uint32_t> found;
    for (const ifaddrs* i = list; i != nullptr && !found; i = i->ifa_next) {
        if (i->ifa_addr == nullptr || i->ifa_netmask == nullptr ||
            i->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        const uint32_t own =
            ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
        const uint32_t mask =
            ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr);
        // The loopback holds its whole /8, not only the address it lists.
        if ((own & mask) == (address & mask)) {
            // An interface with mask 0 matches every address and yields 255.255.255.255.
            found = (own & mask) | ~mask;
        }
    }
    ::freeifaddrs(list);
    return found;
}

}  // namespace zembo::dmxnet
