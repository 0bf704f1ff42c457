/*
 * Binds a UDP socket to a numeric address and exchanges datagrams with ports on the loopback
 * address of the same family. MakeAddress builds the socket addresses for binding and sending, and
 * PortOf reads the port back from a bound or sender address. The constructor stores the family and
 * the actual port, which later calls rely on.
 */
#include "LoopbackSocket.h"

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace {

// The storage fits either family; length holds the size of the one in use, which bind and sendto
// need.
struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;

    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

// Tries IPv4, then IPv6. Names such as "localhost" are not resolved and throw.
SocketAddress MakeAddress(const std::string& text, std::uint16_t port) {
    SocketAddress address;
    sockaddr_in address4{};
    sockaddr_in6 address6{};
    if (inet_pton(AF_INET, text.c_str(), &address4.sin_addr) == 1) {
        address4.sin_family = AF_INET;
        address4.sin_port = htons(port);
        std::memcpy(&address.storage, &address4, sizeof(address4));
        address.length = sizeof(address4);
    } else if (inet_pton(AF_INET6, text.c_str(), &address6.sin6_addr) == 1) {
        address6.sin6_family = AF_INET6;
        address6.sin6_port = htons(port);
        std::memcpy(&address.storage, &address6, sizeof(address6));
        address.length = sizeof(address6);
    } else {
        throw std::system_error(EINVAL, std::generic_category(), "not a numeric address: " + text);
    }
    return address;
}

// Any family other than AF_INET6 is read as IPv4.
std::uint16_t PortOf(const sockaddr_storage& storage) {
    if (storage.ss_family == AF_INET6) {
        sockaddr_in6 address6{};
        std::memcpy(&address6, &storage, sizeof(address6));
        return ntohs(address6.sin6_port);
    }
    sockaddr_in address4{};
    std::memcpy(&address4, &storage, sizeof(address4));
    return ntohs(address4.sin_port);
}

} // namespace

LoopbackSocket::LoopbackSocket(std::uint16_t port, const std::string& address) {
    const SocketAddress local = MakeAddress(address, port);
    family_ = local.storage.ss_family;
    socket_ = socket(family_, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0) {
        throw std::system_error(errno, std::generic_category(), "socket");
    }
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof(bound);
    // With port 0 the system picks a free port, so getsockname is needed to learn which one.
    if (bind(socket_, local.get(), local.length) != 0 ||
        getsockname(socket_, reinterpret_cast<sockaddr*>(&bound), &boundLength) != 0) {
        const int error = errno;
        close(socket_);
        throw std::system_error(error, std::generic_category(),
                                "bind " + address + " port " + std::to_string(port));
    }
    port_ = PortOf(bound);
}

LoopbackSocket::~LoopbackSocket() {
    close(socket_);
}

// The temporary socket is closed on return, so nothing reserves the port afterwards.
std::uint16_t LoopbackSocket::FreePort() {
    return LoopbackSocket().Port();
}

// Returns 0 on failure instead of throwing. The probe is bound but never listens or connects.
std::uint16_t LoopbackSocket::FreeTcpPort() {
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        return 0;
    }
    const SocketAddress local = MakeAddress("127.0.0.1", 0);
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof(bound);
    const bool found = bind(probe, local.get(), local.length) == 0 &&
                       getsockname(probe, reinterpret_cast<sockaddr*>(&bound), &boundLength) == 0;
    close(probe);
    return found ? PortOf(bound) : 0;
}

bool LoopbackSocket::SendTo(std::uint16_t port, std::string_view payload) const {
    const SocketAddress peer = MakeAddress(family_ == AF_INET6 ? "::1" : "127.0.0.1", port);
    const ssize_t sent =
        sendto(socket_, payload.data(), payload.size(), 0, peer.get(), peer.length);
    // An empty payload succeeds, as 0 bytes sent equals its size.
    return sent >= 0 && static_cast<std::size_t>(sent) == payload.size();
}

std::optional<LoopbackSocket::Datagram>
LoopbackSocket::Receive(std::chrono::milliseconds timeout) const {
    pollfd waiter{socket_, POLLIN, 0};
    // A time-out gives 0 and an error -1; both yield an empty result. A negative time-out waits
    // without limit.
    if (poll(&waiter, 1, static_cast<int>(timeout.count())) != 1) {
        return std::nullopt;
    }
    // Larger than the biggest UDP payload over IPv4, 65507 bytes, so such datagrams are not cut
    // short.
    std::array<char, 65536> buffer{};
    sockaddr_storage sender{};
    socklen_t senderLength = sizeof(sender);
    // A datagram can be dropped after poll reports it, for example on a bad checksum; MSG_DONTWAIT
    // keeps the call from then blocking past the time-out.
    const ssize_t received = recvfrom(socket_, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                      reinterpret_cast<sockaddr*>(&sender), &senderLength);
    // Zero is not an error here: it is an empty datagram, returned with its sender's port.
    if (received < 0) {
        return std::nullopt;
    }
    return Datagram{std::string(buffer.data(), static_cast<std::size_t>(received)), PortOf(sender)};
}
