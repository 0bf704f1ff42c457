#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A UDP socket of the test's own on a loopback address: a fake server that answers, answers late
// or stays silent, a stray sender, or a client of the responder. Sends go to the loopback address
// of the socket's family (127.0.0.1 or ::1), whatever address it is bound to. Every wait is
// bounded by its time-out. Not shared between threads except where one thread only sends and the
// other only receives.
class LoopbackSocket {
public:
    struct Datagram {
        std::string payload;
        std::uint16_t senderPort = 0;
    };

    // Binds address (numeric IPv4 or IPv6) at port; port 0 takes a free one. Throws
    // std::system_error when the address or port cannot be bound.
    explicit LoopbackSocket(std::uint16_t port = 0, const std::string& address = "127.0.0.1");
    ~LoopbackSocket();
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    // A port that no IPv4 loopback socket holds at the moment of the call.
    static std::uint16_t FreePort();
    // The same for a TCP listener on 127.0.0.1: a server started on it may still find it taken.
    static std::uint16_t FreeTcpPort();

    std::uint16_t Port() const { return port_; }
    // For a socket option that a test sets itself.
    int Descriptor() const { return socket_; }
    bool SendTo(std::uint16_t port, std::string_view payload) const;
    std::optional<Datagram> Receive(std::chrono::milliseconds timeout) const;

private:
    int socket_ = -1;
    int family_ = 0;
    std::uint16_t port_ = 0;
};
