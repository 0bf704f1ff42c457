/*
 * Converts addresses between text, socket structures and one common form: a family plus 16 bytes
 * in network order. An IPv4 address fills the first 4 bytes and leaves the other 12 zero, which
 * the defaulted comparison relies on, since it compares the whole array.
 */
#include "IpAddress.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>

std::optional<IpAddress> IpAddress::FromText(const std::string& text) {
    IpAddress address;
    if (inet_pton(AF_INET, text.c_str(), address.bytes.data()) == 1) {
        address.family = AF_INET;
        return address;
    }
    if (inet_pton(AF_INET6, text.c_str(), address.bytes.data()) == 1) {
        address.family = AF_INET6;
        return address;
    }
    return std::nullopt;
}

std::optional<IpAddress> IpAddress::FromSocketAddress(const sockaddr* address, socklen_t length) {
    IpAddress result;
    if (address->sa_family == AF_INET && length >= socklen_t{sizeof(sockaddr_in)}) {
        // Copied into a local of the exact type after the length check, so neither the alignment
        // of the caller's buffer nor its real type matters. The port is dropped, so replies from
        // different ports of one host compare equal.
        sockaddr_in ipv4{};
        std::memcpy(&ipv4, address, sizeof(ipv4));
        result.family = AF_INET;
        std::memcpy(result.bytes.data(), &ipv4.sin_addr, sizeof(ipv4.sin_addr));
        return result;
    }
    if (address->sa_family == AF_INET6 && length >= socklen_t{sizeof(sockaddr_in6)}) {
        sockaddr_in6 ipv6{};
        std::memcpy(&ipv6, address, sizeof(ipv6));
        result.family = AF_INET6;
        std::memcpy(result.bytes.data(), &ipv6.sin6_addr, sizeof(ipv6.sin6_addr));
        return result;
    }
    return std::nullopt;
}

sockaddr_storage IpAddress::SocketAddress(std::uint16_t port, socklen_t& length) const {
    sockaddr_storage storage{};
    if (family == AF_INET) {
        sockaddr_in ipv4{};
        ipv4.sin_family = AF_INET;
        ipv4.sin_port = htons(port);
        std::memcpy(&ipv4.sin_addr, bytes.data(), sizeof(ipv4.sin_addr));
        std::memcpy(&storage, &ipv4, sizeof(ipv4));
        length = sizeof(ipv4);
    } else {
        // Any family but AF_INET lands here; a default-constructed address comes out as the IPv6
        // address ::.
        sockaddr_in6 ipv6{};
        ipv6.sin6_family = AF_INET6;
        ipv6.sin6_port = htons(port);
        std::memcpy(&ipv6.sin6_addr, bytes.data(), sizeof(ipv6.sin6_addr));
        std::memcpy(&storage, &ipv6, sizeof(ipv6));
        length = sizeof(ipv6);
    }
    return storage;
}
