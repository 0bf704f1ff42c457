#pragma once

#include "ImportEntry.h"

#include <QByteArray>
#include <QString>

// A ".vnc" connection file of the common Windows viewers (RealVNC, UltraVNC and their kin): a
// "[Connection]" section with Host (host, host:display or host::port), Port where the host names
// none, UserName and Password (obfuscated, see VncPasswordObfuscation); ViewOnly from any section.
// One session per file, named after the file. Names of sections and keys ignore letter case.
class VncFile {
public:
    static ImportBatch Read(const QString& fileName, const QByteArray& bytes);

    VncFile() = delete;
};
