#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/socket.h>

// An IPv4 or IPv6 address without a port, comparable and usable as a map key, so that a reply can
// be matched to the probe it answers by the address it came from.
struct IpAddress {
    int family = AF_UNSPEC;
    std::array<std::uint8_t, 16> bytes{};

    auto operator<=>(const IpAddress&) const = default;

    // A numeric address in text (dotted IPv4 or IPv6); no name lookup.
    static std::optional<IpAddress> FromText(const std::string& text);
    // The address of a sockaddr_in or sockaddr_in6; empty for anything else or a short length.
    static std::optional<IpAddress> FromSocketAddress(const sockaddr* address, socklen_t length);

    // The socket address of this address and port; its length is sizeof the family's sockaddr.
    sockaddr_storage SocketAddress(std::uint16_t port, socklen_t& length) const;
};
