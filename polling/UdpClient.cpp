#include "UdpClient.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Far more than any answer needs; a longer datagram is cut short, and a cut datagram is never a
// valid answer.
constexpr std::size_t ReceiveBufferSize = 8192;

// Bounds the clean-up before a send, so that a sender flooding the port cannot hold a probe up;
// whatever is left is still filtered by sender.
constexpr int MaxDroppedDatagrams = 64;

std::optional<sockaddr_in> Resolve(const std::string& host, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) {
        return std::nullopt;
    }
    std::optional<sockaddr_in> address;
    if (found != nullptr && found->ai_addrlen >= sizeof(sockaddr_in)) {
        address.emplace();
        std::memcpy(&*address, found->ai_addr, sizeof(sockaddr_in));
        address->sin_port = htons(port);
    }
    freeaddrinfo(found);
    return address;
}

bool SameEndpoint(const sockaddr_in& sender, socklen_t senderLength, const sockaddr_in& expected) {
    return senderLength >= sizeof(sockaddr_in) && sender.sin_family == AF_INET &&
           sender.sin_addr.s_addr == expected.sin_addr.s_addr &&
           sender.sin_port == expected.sin_port;
}

} // namespace

UdpClient::~UdpClient() {
    if (socket_ >= 0) {
        close(socket_);
    }
}

bool UdpClient::Send(const std::string& host, std::uint16_t port, std::string_view payload) {
    destination_.reset();
    const std::optional<sockaddr_in> target = Resolve(host, port);
    if (!target) {
        return false;
    }
    if (socket_ < 0) {
        // Non-blocking, so that neither a full send buffer nor a datagram that vanished between
        // poll and recvfrom can hold the calling thread beyond its deadline.
        socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (socket_ < 0) {
            return false;
        }
    }
    DropQueuedDatagrams();
    for (;;) {
        const ssize_t sent = sendto(socket_, payload.data(), payload.size(), 0,
                                    reinterpret_cast<const sockaddr*>(&*target), sizeof(*target));
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent < 0 || static_cast<std::size_t>(sent) != payload.size()) {
            return false;
        }
        break;
    }
    destination_ = target;
    return true;
}

std::optional<std::string> UdpClient::Receive(std::chrono::milliseconds timeout) {
    using namespace std::chrono;
    if (socket_ < 0 || !destination_) {
        return std::nullopt;
    }
    const auto deadline = steady_clock::now() + timeout;
    std::array<char, ReceiveBufferSize> buffer{};
    for (;;) {
        const auto remaining = ceil<milliseconds>(deadline - steady_clock::now());
        if (remaining <= milliseconds::zero()) {
            return std::nullopt;
        }
        pollfd waiter{socket_, POLLIN, 0};
        const int ready = poll(&waiter, 1, static_cast<int>(remaining.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return std::nullopt;
        }
        sockaddr_in sender{};
        socklen_t senderLength = sizeof(sender);
        const ssize_t received = recvfrom(socket_, buffer.data(), buffer.size(), 0,
                                          reinterpret_cast<sockaddr*>(&sender), &senderLength);
        if (received < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
                continue;
            }
            return std::nullopt;
        }
        if (SameEndpoint(sender, senderLength, *destination_)) {
            return std::string(buffer.data(), static_cast<std::size_t>(received));
        }
    }
}

void UdpClient::DropQueuedDatagrams() {
    // A one-byte buffer is enough: the rest of each datagram is discarded by the system. Reading
    // also clears an error left by an earlier destination, which must not fail this exchange.
    std::array<char, 1> byte{};
    for (int dropped = 0; dropped < MaxDroppedDatagrams; ++dropped) {
        if (recv(socket_, byte.data(), byte.size(), 0) < 0 &&
            (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        }
    }
}
