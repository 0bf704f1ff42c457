#pragma once

#include <QString>

// The settings of one saved session: a plain value, copied whole between the settings buffer, the
// dashboard cards and the editor. The field order and names follow the settings file's keys,
// "alternativeKeybaord" included, because stored files depend on those keys.
//
// A fresh record has empty texts, false flags and cursorType 0; the values a missing key reads as
// (for example encoder "video", cursorType 2) are the settings manager's to apply.
struct SessionRecord {
    QString name; // the section name; never written as a key
    QString host;
    QString repeater;
    QString idNumber;
    bool useRepeater = false;
    QString encryptionPlugin;
    bool useEncryption = false;
    QString user;
    QString password;
    QString encoder;
    bool viewOnly = false;
    // 0 none chosen, 1 track local, 2 draw remote, 3 don't show; other values are kept as stored.
    qint32 cursorType = 0;
    bool disableClipboard = false;
    bool alternativeKeybaord = false;
    QString notification;
    // Reach the server through an SSH gateway: host is then read on the gateway's side (its own
    // loopback for "localhost", or a Unix socket path there). Stored after the keys above, so that
    // files of builds without tunnels read as before; a Windows build ignores them.
    bool throughSsh = false;
    // "[user@]host[:port]", or a host alias of ~/.ssh/config.
    QString sshGateway;
    // The dashboard group, nested with '/' ("Berlin/Floor 2"); empty for none. Written after the
    // older keys, so a file from before groups reads every session as ungrouped.
    QString group;

    // Keys of this program beyond the original ones; a file without them reads as the defaults.
    // Every key the user presses goes to the remote while the session has the focus.
    bool keyboardGrab = false;
    // 0 fit keeping the aspect ratio, 1 one remote pixel to one screen pixel, 2 the remote
    // desktop takes the tab's size; other values are kept as stored, and fit.
    qint32 scaling = 0;
    // The key that opens the session's menu, by its X keysym name.
    QString hostKey = QStringLiteral("F8");
    // Tight JPEG quality and zlib compression level, 0 to 9; others are kept and not used.
    qint32 jpegQuality = 8;
    qint32 compressLevel = 3;

    bool operator==(const SessionRecord&) const = default;
};
