#include "AliveResponder.h"

#include "AliveProbe.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace {

constexpr std::uint16_t FirstUserPort = 1024;

std::system_error SystemError(int error, const std::string& what) {
    return std::system_error(error, std::generic_category(), what);
}

std::system_error ListenError(int error, std::uint16_t port) {
    return SystemError(error, "cannot listen on UDP port " + std::to_string(port));
}

int BindSocket(int family, const sockaddr* address, socklen_t addressLength, std::uint16_t port) {
    // Non-blocking, so that a datagram dropped between poll and recvfrom cannot stall the loop, and
    // closed on exec, so that the port is not held by programs that a user's script starts later.
    const int fd = socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw ListenError(errno, port);
    }
    // Accepting IPv4 on the IPv6 socket serves both families with one descriptor; systems where
    // this is off by default would otherwise answer IPv6 alone.
    const int ipv6Only = 0;
    const bool bound = (family != AF_INET6 || setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &ipv6Only,
                                                         sizeof(ipv6Only)) == 0) &&
                       bind(fd, address, addressLength) == 0;
    if (!bound) {
        const int error = errno;
        close(fd);
        throw ListenError(error, port);
    }
    return fd;
}

int OpenSocket(std::uint16_t port) {
    sockaddr_in6 any6{};
    any6.sin6_family = AF_INET6;
    any6.sin6_addr = in6addr_any;
    any6.sin6_port = htons(port);
    try {
        return BindSocket(AF_INET6, reinterpret_cast<const sockaddr*>(&any6), sizeof(any6), port);
    } catch (const std::system_error& error) {
        if (error.code() != std::errc::address_family_not_supported) {
            throw;
        }
    }
    sockaddr_in any4{};
    any4.sin_family = AF_INET;
    any4.sin_addr.s_addr = htonl(INADDR_ANY);
    any4.sin_port = htons(port);
    return BindSocket(AF_INET, reinterpret_cast<const sockaddr*>(&any4), sizeof(any4), port);
}

std::uint16_t PortOf(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET6) {
        sockaddr_in6 address6{};
        std::memcpy(&address6, &address, sizeof(address6));
        return ntohs(address6.sin6_port);
    }
    sockaddr_in address4{};
    std::memcpy(&address4, &address, sizeof(address4));
    return ntohs(address4.sin_port);
}

// The sender's address without its port: a forger can vary the port at will.
std::string_view AddressBytes(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET6) {
        const auto& address6 = reinterpret_cast<const sockaddr_in6&>(address);
        return {reinterpret_cast<const char*>(&address6.sin6_addr), sizeof(address6.sin6_addr)};
    }
    const auto& address4 = reinterpret_cast<const sockaddr_in&>(address);
    return {reinterpret_cast<const char*>(&address4.sin_addr), sizeof(address4.sin_addr)};
}

std::uint16_t BoundPort(int fd, std::uint16_t requestedPort) {
    sockaddr_storage address{};
    socklen_t addressLength = sizeof(address);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &addressLength) != 0) {
        throw ListenError(errno, requestedPort);
    }
    return PortOf(address);
}

} // namespace

AliveResponder::AliveResponder(std::uint16_t port, SourceLimiter::Limits limits)
    : limiter_(limits) {
    try {
        socket_ = OpenSocket(port);
        port_ = BoundPort(socket_, port);
        // A full pipe already holds a pending stop, so a non-blocking write may fail harmlessly
        // where a blocking one would hang a signal handler.
        std::array<int, 2> stopPipe{};
        if (pipe2(stopPipe.data(), O_NONBLOCK | O_CLOEXEC) != 0) {
            throw SystemError(errno, "cannot create the stop pipe");
        }
        stopReader_ = stopPipe[0];
        stopWriter_ = stopPipe[1];
    } catch (...) {
        CloseAll();
        throw;
    }
}

AliveResponder::~AliveResponder() {
    CloseAll();
}

std::error_code AliveResponder::Run() {
    std::array<pollfd, 2> waiters{pollfd{socket_, POLLIN, 0}, pollfd{stopReader_, POLLIN, 0}};
    for (;;) {
        if (poll(waiters.data(), waiters.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return {errno, std::generic_category()};
        }
        if (waiters[1].revents != 0) {
            return {};
        }
        if (waiters[0].revents != 0) {
            AnswerOne();
        }
    }
}

void AliveResponder::Stop() noexcept {
    // write(2) is async-signal-safe; errno is restored for the code a signal interrupted.
    const int savedErrno = errno;
    const char wake = 0;
    [[maybe_unused]] const ssize_t written = write(stopWriter_, &wake, 1);
    errno = savedErrno;
}

bool AliveResponder::ShouldAnswer(std::string_view datagram, std::uint16_t senderPort,
                                  std::uint16_t ownPort) {
    return datagram == AliveProbe::Text && senderPort >= FirstUserPort && senderPort != ownPort;
}

void AliveResponder::AnswerOne() {
    // One byte more than the probe, so that a longer datagram still reads as longer when cut.
    std::array<char, AliveProbe::Text.size() + 1> buffer{};
    sockaddr_storage sender{};
    socklen_t senderLength = sizeof(sender);
    const ssize_t received = recvfrom(socket_, buffer.data(), buffer.size(), 0,
                                      reinterpret_cast<sockaddr*>(&sender), &senderLength);
    // A failed receive costs at most that one datagram; the loop goes on with the next.
    if (received < 0) {
        return;
    }
    const std::string_view datagram(buffer.data(), static_cast<std::size_t>(received));
    if (ShouldAnswer(datagram, PortOf(sender), port_) &&
        limiter_.Allow(AddressBytes(sender), SourceLimiter::Clock::now())) {
        // An answer that cannot be sent is a missed probe, which the prober reads as silence.
        sendto(socket_, datagram.data(), datagram.size(), 0,
               reinterpret_cast<const sockaddr*>(&sender), senderLength);
    }
}

void AliveResponder::CloseAll() noexcept {
    for (int* fd : {&socket_, &stopReader_, &stopWriter_}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
}
