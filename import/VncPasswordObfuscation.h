#pragma once

#include <QString>
#include <optional>

// The form in which VNC viewers keep a VNC password in their connection files (TigerVNC's
// ".tigervnc", the "[Connection]" section of ".vnc" files) and the VNC password file: the
// password's first eight bytes, padded with zero bytes, DES-enciphered under the fixed key that
// every VNC program shares, written as 16 hex digits. It hides the password from a glance, no more:
// anyone with the file can read it, which is why the key is part of the file format and not a
// secret.
//
// Some viewers append two more digits ("00"); they are not part of the password.
class VncPasswordObfuscation {
public:
    // The password, or nothing when hex is not 16 (or 18) hex digits.
    static std::optional<QString> Reveal(const QString& hex);

    VncPasswordObfuscation() = delete;
};
