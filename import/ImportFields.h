#pragma once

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

    ImportFields() = delete;
};
