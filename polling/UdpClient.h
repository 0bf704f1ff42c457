#pragma once

#include <chrono>
#include <cstdint>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <string_view>

// A plain IPv4 UDP client for one-datagram exchanges: send to a host and port, then wait for one
// datagram back from exactly that address and port.
//
// Contract: the local socket is created by the first Send and kept until the object is destroyed,
// so every datagram leaves from the same local port, chosen by the system. Every Send resolves its
// host afresh. Receive accepts only a datagram from the destination of the last successful Send;
// after a failed Send it gets nothing. No call throws or blocks beyond the time-out given to
// Receive plus the system resolver's time; failures show only as false or an empty result. One
// thread uses an object at a time.
class UdpClient {
public:
    UdpClient() = default;
    ~UdpClient();
    UdpClient(const UdpClient&) = delete;
    UdpClient& operator=(const UdpClient&) = delete;

    // Resolves host (a name or an IPv4 address in text) and sends payload to it as one datagram.
    // Datagrams still queued from earlier exchanges are dropped first, so that a late answer to
    // an earlier Send cannot pass for an answer to this one. False when the name does not resolve
    // to an IPv4 address or the datagram cannot be sent.
    bool Send(const std::string& host, std::uint16_t port, std::string_view payload);

    // The payload of the first datagram that comes from the last Send's destination within
    // timeout, measured from the call. Datagrams from any other address or port are dropped and
    // do not extend the wait. Empty when nothing came in time or receiving failed.
    std::optional<std::string> Receive(std::chrono::milliseconds timeout);

private:
    void DropQueuedDatagrams();

    int socket_ = -1;
    std::optional<sockaddr_in> destination_;
};
