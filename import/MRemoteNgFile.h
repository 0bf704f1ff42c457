#pragma once

#include "ImportEntry.h"

#include <QByteArray>
#include <QString>

// mRemoteNG's connection file ("confCons.xml"): a Connections element whose Node elements are
// folders (Type "Container") holding connections (Type "Connection") and further folders. The
// VNC connections are imported with their Hostname, Port, Username, Password and VNCViewOnly, the
// folders above them as the group ("Berlin/Floor 2"); connections of other protocols are listed
// as refused.
//
// Passwords, or with FullFileEncryption the whole list, are protected under the file's password
// (MRemoteNgCipher, KdfIterations rounds); the Protected attribute proves that password. A file
// whose proof does not open with the password given (mRemoteNG's default when none is) gives no
// entries and sets needsPassword: the user is to give the file's password. Protection other than
// AES in GCM mode, of older versions, is not read: passwords are then left out and the entries say
// so.
class MRemoteNgFile {
public:
    struct Result {
        ImportBatch batch;
        bool needsPassword = false;
    };

    static Result Read(const QString& fileName, const QByteArray& bytes, const QString& password);

    MRemoteNgFile() = delete;
};
