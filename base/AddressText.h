#pragma once

#include <QString>
#include <optional>

// An address as people write it, split: "host", "host:port", "[v6 address]" or
// "[v6 address]:port"; a bare IPv6 address has more than one colon and no port. The one rule of
// every address our programs read: a session's server and repeater, an SSH gateway, an address
// in another tool's file.
//
// A plain value; its functions are pure.
struct AddressText {
    QString host;
    // Null when the address names no port.
    QString port;

    // Nothing for an unclosed bracket, anything but ":port" after a closing one, or a colon with
    // no port after it. The host may come out empty: what that means is the caller's to say.
    static std::optional<AddressText> Split(const QString& address);
    // The port's number: decimal digits alone (no sign, no blank), from 1 to 65535.
    static std::optional<quint16> Port(const QString& digits);
    // Whether text holds a blank or a control character, which no address holds.
    static bool HasBlankOrControl(const QString& text);
};
