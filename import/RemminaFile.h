#pragma once

#include "ImportEntry.h"

#include <QByteArray>
#include <QString>

// A Remmina connection profile (".remmina"): a "[remmina]" section with protocol, name, group
// (nested with '/'), server (host or host:port), username, viewonly and disableclipboard. Only VNC
// profiles are imported. Remmina keeps a profile's password enciphered under a secret of its own
// installation, or in the desktop's keyring, so it cannot come along: the session is imported
// without it, and the entry says so.
class RemminaFile {
public:
    static ImportBatch Read(const QString& fileName, const QByteArray& bytes);

    RemminaFile() = delete;
};
