#pragma once

#include "ImportEntry.h"

#include <QByteArray>
#include <QString>

// The small rules the readers of every format share.
class ImportFields {
public:
    // A flag as files write it: "1", "true", "yes" or "on" in any letter case.
    static bool Flag(const QString& text);
    // An encoding named as another viewer names it, in the spelling of the editor's list ("tight"
    // is "Tight"); a name the list lacks stays as it is.
    static QString Encoder(const QString& name);
    // The session name a file of one session proposes: its base name.
    static QString NameOfFile(const QString& fileName);

    // A file's text: UTF-8 when it all is (a byte-order mark dropped), else Windows-1252, as older
    // Windows programs wrote it.
    static QString DecodeText(const QByteArray& bytes);
    // Puts the password that a VNC connection file keeps obfuscated (VncPasswordObfuscation) into
    // the entry, or, when it is in another form, leaves it out with a note saying so.
    static void TakeObfuscatedPassword(const QString& stored, ImportEntry& entry);

    ImportFields() = delete;
};
