#pragma once

#include <QString>
#include <QStringList>

// A small file of the look a user left for one settings file (collapsed groups, the live wall),
// kept outside the settings file: a shared settings file is not rewritten for a look. The file is
// $XDG_STATE_HOME/corvisto-manager/KIND-HASH (~/.local/state by default), HASH naming the settings
// file, lines of UTF-8, mode 0600 in a folder of mode 0700.
//
// Lines of a missing or unreadable file are none; Write replaces the file in one step and reports
// a failure by its result only: losing a look is no reason to bother the user.
class StateFile {
public:
    StateFile(const QString& kind, const QString& settingsFile);

    QString FileName() const { return fileName_; }
    // The file's lines that are not empty.
    QStringList Lines() const;
    bool Write(const QStringList& lines) const;

private:
    QString fileName_;
};
