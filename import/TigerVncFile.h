#pragma once

#include "ImportEntry.h"

#include <QByteArray>
#include <QString>

// TigerVNC's viewer settings saved as a ".tigervnc" file: a first line "TigerVNC Configuration file
// Version 1.0", then "Name=value" lines with the viewer's parameter names. One session per file,
// named after the file: ServerName (host, host:display or host::port), Password (obfuscated, see
// VncPasswordObfuscation), ViewOnly and PreferredEncoding.
class TigerVncFile {
public:
    static ImportBatch Read(const QString& fileName, const QByteArray& bytes);

    TigerVncFile() = delete;
};
