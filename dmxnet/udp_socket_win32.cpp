/*
 * Implements the header's UDP calls on Winsock. Winsock is started by whichever call first needs
 * it, and the outcome is kept for the program's life. The SOCKET handle lives in the class's int
 * field and socketOf turns it back at every call, so -1 still means closed. Non-blocking mode is
 * set with ioctlsocket, a datagram longer than the buffer comes back as an error that receive
 * still treats as data, an empty wait list is slept through, and the loopback's broadcast address
 * is worked out without asking the adapters.
 */
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, which it needs.
#include <iphlpapi.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dmxnet/udp_socket.h"

namespace zembo::dmxnet {

namespace {

// Winsock must be started once before its first call; it stays up until
// the program ends.
bool startWinsock() {
    // A function-local static runs WSAStartup once, even with several threads; a failure is
    // remembered and not retried, so every later open reports it.
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

sockaddr_in socketAddress(uint32_t ipv4, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(ipv4);
    a.sin_port = htons(port);
    return a;
}

constexpr uint16_t kRouteProbePort = 9;

std::string systemError(const char* what) {
    return std::string(what) + ": Winsock error " + std::to_string(::WSAGetLastError());
}

// A closed field, -1, becomes INVALID_SOCKET, so calls on a closed socket fail.
SOCKET socketOf(int handle) {
    return static_cast<SOCKET>(handle);
}

}  // namespace

std::optional<uint32_t> parseIpv4(const std::string& text) {
    startWinsock();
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
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

void UdpSocket::close() {
    if (handle_ >= 0) {
        ::closesocket(socketOf(handle_));
        handle_ = -1;
    }
}

std::string UdpSocket::open(uint32_t address, uint16_t port) {
    close();
    if (!startWinsock()) {
        return "WSAStartup failed";
    }
    const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) {
        return systemError("socket");
    }
    // Socket handles fit 32 bits, as Windows promises for 64-bit programs.
    handle_ = static_cast<int>(s);
    // Non-blocking, so receive returns nothing at once when no datagram waits.
    u_long nonBlocking = 1;
    ::ioctlsocket(s, FIONBIO, &nonBlocking);
    const BOOL on = TRUE;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
    const sockaddr_in a = socketAddress(address, port);
    // close() releases s on failure because handle_ already holds it.
    if (::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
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
    if (::setsockopt(socketOf(handle_), IPPROTO_IP, IP_ADD_MEMBERSHIP,
                     reinterpret_cast<const char*>(&request), sizeof request) != 0) {
        return systemError("IP_ADD_MEMBERSHIP");
    }
    return {};
}

void UdpSocket::allowBroadcast() {
    const BOOL on = TRUE;
    ::setsockopt(socketOf(handle_), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on),
                 sizeof on);
}

uint16_t UdpSocket::localPort() const {
    sockaddr_in a{};
    int size = sizeof a;
    if (::getsockname(socketOf(handle_), reinterpret_cast<sockaddr*>(&a), &size) != 0) {
        return 0;
    }
    return ntohs(a.sin_port);
}

std::optional<std::size_t> UdpSocket::receive(std::span<uint8_t> buffer, Endpoint& from) {
    sockaddr_in a{};
    int size = sizeof a;
    const int n =
        ::recvfrom(socketOf(handle_), reinterpret_cast<char*>(buffer.data()),
                   static_cast<int>(buffer.size()), 0, reinterpret_cast<sockaddr*>(&a), &size);
    // A datagram longer than the buffer fills it and reports WSAEMSGSIZE.
    if (n < 0 && ::WSAGetLastError() != WSAEMSGSIZE) {
        // Any other error, including WSAEWOULDBLOCK when nothing is queued, reads as no datagram.
        return std::nullopt;
    }
    from.ipv4 = ntohl(a.sin_addr.s_addr);
    from.port = ntohs(a.sin_port);
    // Example: a 600-byte datagram into a 530-byte buffer fails with WSAEMSGSIZE, n is -1, and the
    // caller gets 530 with the sender filled in.
    return n < 0 ? buffer.size() : static_cast<std::size_t>(n);
}

void UdpSocket::sendTo(std::span<const uint8_t> datagram, const Endpoint& to) {
    const sockaddr_in a = socketAddress(to.ipv4, to.port);
    // A lost reply is Art-Net's normal case: the console polls again.
    (void)::sendto(socketOf(handle_), reinterpret_cast<const char*>(datagram.data()),
                   static_cast<int>(datagram.size()), 0, reinterpret_cast<const sockaddr*>(&a),
                   sizeof a);
}

bool waitForDatagrams(std::span<const UdpSocket* const> sockets, int timeoutMs) {
    std::vector<WSAPOLLFD> fds;
    for (const UdpSocket* s : sockets) {
        if (s != nullptr && s->isOpen()) {
            fds.push_back({socketOf(s->handle()), POLLRDNORM, 0});
        }
    }
    if (fds.empty()) {
        // WSAPoll refuses an empty list where poll() would wait.
        ::Sleep(static_cast<DWORD>(std::max(timeoutMs, 0)));
        return false;
    }
    // 0 on time-out and SOCKET_ERROR on failure both read as false.
    return ::WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), timeoutMs) > 0;
}

std::optional<uint32_t> localAddressToward(uint32_t peer) {
    if (!startWinsock()) {
        return std::nullopt;
    }
    const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) {
        return std::nullopt;
    }
    // Connecting a datagram socket only chooses its route and source address.
    const sockaddr_in to = socketAddress(peer, kRouteProbePort);
    sockaddr_in own{};
    int size = sizeof own;
    std::optional<uint32_t> found;
    if (::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&own), &size) == 0) {
        found = ntohl(own.sin_addr.s_addr);
    }
    ::closesocket(s);
    return found;
}

std::optional<uint32_t> broadcastAddressOf(uint32_t address) {
    // The loopback holds its whole /8, though no adapter lists it so.
    if (address >> 24 == 127) {
        return address | 0x00FFFFFFu;
    }
    // A first guess of 16 KiB; on ERROR_BUFFER_OVERFLOW the call puts the needed size into `size`,
    // and it is retried once with that much room.
    ULONG size = 16 * 1024;
    std::vector<uint8_t> storage(size);
    auto* adapters = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(storage.data());
    ULONG result = ::GetAdaptersAddresses(AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST,
                                          nullptr, adapters, &size);
    if (result == ERROR_BUFFER_OVERFLOW) {
        storage.resize(size);
        adapters = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(storage.data());
        result = ::GetAdaptersAddresses(AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST,
                                        nullptr, adapters, &size);
    }
    // A second overflow, or any other failure, gives nothing.
    if (result != NO_ERROR) {
        return std::nullopt;
    }
    for (const IP_ADAPTER_ADDRESSES* a = adapters; a != nullptr; a = a->Next) {
        for (const IP_ADAPTER_UNICAST_ADDRESS* u = a->FirstUnicastAddress; u; u = u->Next) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(u->Address.lpSockaddr);
            const uint32_t own = ntohl(in->sin_addr.s_addr);
            const uint32_t length = u->OnLinkPrefixLength;
            const uint32_t mask = length == 0 ? 0 : ~uint32_t{0} << (32 - std::min(length, 32u));
            // The first unicast address whose subnet holds the address decides; a length of 0
            // matches every address and gives 255.255.255.255.
            if ((own & mask) == (address & mask)) {
                return (own & mask) | ~mask;
            }
        }
    }
    return std::nullopt;
}

}  // namespace zembo::dmxnet
