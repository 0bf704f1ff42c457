#pragma once

#include <QString>
#include <QtGlobal>

// The address of a VNC server or repeater as a session stores it and the viewer takes it: "host",
// "host:port" or "[v6 address]:port"; a bare IPv6 address has more than one colon and no port. A
// word beginning with "/" is the path of a Unix socket, whole, colons and all.
class ServerAddress {
public:
    static constexpr quint16 ServerPort = 5900;
    // The port on which repeaters commonly wait for viewers.
    static constexpr quint16 RepeaterPort = 5901;

    // False for an empty host or a port that is not 1 to 65535; host and port are then unchanged.
    static bool Parse(const QString& text, quint16 defaultPort, QString& host, quint16& port);
};
