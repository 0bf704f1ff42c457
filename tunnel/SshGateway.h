#pragma once

#include <QString>
#include <optional>

// A session's SSH gateway as the user names it: "[user@]host[:port]", "[user@][v6 address]:port",
// or a host alias of ~/.ssh/config, which reads as a host. What ssh's own configuration says of the
// host (its real name, user, port, jump hosts) applies as in a terminal; a user or a port given
// here is handed to ssh on top of it.
//
// A plain value; Parse is a pure function.
struct SshGateway {
    // Empty: ssh's own choice (its configuration, else the local user).
    QString user;
    QString host;
    // 0: ssh's own choice (its configuration, else 22).
    quint16 port = 0;

    // Nothing when the text is empty or cannot be a gateway: a blank or control character in it,
    // a user or host that is empty or begins with "-" (ssh would take it for an option), or a port
    // that is not a decimal number from 1 to 65535. Blanks around the text are ignored.
    static std::optional<SshGateway> Parse(const QString& text);

    // The address the dashboard probes for the gateway's host: "host" or "host:port"; an IPv6
    // address without its port, which the probe's address form cannot carry.
    QString ProbeAddress() const;

    bool operator==(const SshGateway&) const = default;
};
