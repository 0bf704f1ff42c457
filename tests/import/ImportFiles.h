#pragma once

#include <QByteArray>
#include <QString>

// Writes what other tools keep, as they keep it, for the import tests.
class ImportFiles {
public:
    // The 16 hex digits a VNC connection file keeps for password, made by TigerVNC's own
    // vncpasswd (-f).
    static QString VncObfuscated(const QString& password);
    // A value protected as mRemoteNG protects it, under password with fresh salt and nonce.
    static QString MRemoteNgProtected(const QByteArray& plain, const QString& password,
                                      int iterations = 1000);
};
