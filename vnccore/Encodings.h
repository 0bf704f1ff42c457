#pragma once

#include <QByteArray>
#include <QString>

// Maps the session editor's encoder names onto the encodings that libvncclient offers.
class Encodings {
public:
    // The encodings string for libvncclient, the named encoding first; empty for names that
    // libvncclient does not know ("Auto", "video" and the like), which leaves its default order.
    // Case is ignored.
    static QByteArray For(const QString& encoderName);
};
