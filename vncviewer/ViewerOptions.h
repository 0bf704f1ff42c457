#pragma once

#include <QString>
#include <QtGlobal>

// Everything the viewer was told on its command line. A plain value, copied whole.
struct ViewerOptions {
    // How the remote cursor is shown.
    enum class Cursor {
        // The server's cursor shape becomes the local mouse cursor.
        RemoteShape,
        // -nocursorshape: no shape updates are asked for; the viewer draws only the local cursor.
        LocalOnly,
        // -noremotecursor: shapes are asked for, so the server leaves its cursor out of the
        // picture, and then ignored: no remote cursor is seen anywhere.
        NoRemote,
    };

    // The direct server, or the repeater when viaRepeater is set.
    QString host;
    quint16 port = 5900;
    bool viaRepeater = false;
    // Sent to the repeater as it stands, e.g. "ID:123456789".
    QString repeaterId;

    QString password;
    // Where the password is to be read from instead, or -1.
    int passwordDescriptor = -1;
    QString user;
    QString className = QStringLiteral("vncviewer");
    // The X window to create the viewer's window in, or 0 for a top-level window of its own.
    quint32 parentWindow = 0;
    // The manager's control channel (a SOCK_SEQPACKET socket), or -1.
    int controlDescriptor = -1;
    bool viewOnly = false;
    Cursor cursor = Cursor::RemoteShape;
    QString encoding;
    // Tight's JPEG quality and the zlib compression level, 0 to 9; -1 leaves libvncclient's.
    int jpegQuality = -1;
    int compressLevel = -1;
    bool disableClipboard = false;
    QString infoMessage;
    // Not empty: the user asked for an encrypted connection, and nothing else will do.
    QString encryptionPlugin;
    bool japaneseKeyboard = false;
    bool noBorder = false;
    bool noToolbar = false;
    bool noStatus = false;
    bool directX = false;
};
