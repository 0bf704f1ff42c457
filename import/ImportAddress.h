#pragma once

#include <QString>
#include <optional>

// The address form a session keeps ("host", "host:port", "[IPv6 address]:port") made from, and
// split into, the host and port that other tools keep apart.
class ImportAddress {
public:
    // host with port when port is given (an IPv6 address goes in brackets); host alone otherwise.
    static QString Join(const QString& host, std::optional<int> port);
    // A port as other files write it: a decimal number from 1 to 65535, blanks around it allowed.
    static std::optional<int> Port(const QString& text);

    // A server as VNC viewers name it: "host", "host:N" (display N, port 5900 + N, for N below
    // 100; a larger N is the port itself), "host::port", with an IPv6 address in brackets. Nothing
    // for a name without a host or with a port that is none.
    static std::optional<QString> FromVncServerName(const QString& serverName);

    struct Parts {
        QString host;
        QString port; // empty when the address names none
    };
    // The host and the port of an address; an address whose port part is not a plain port stays
    // whole in host, so that Join of the parts gives the address back.
    static Parts Split(const QString& address);

    ImportAddress() = delete;
};
