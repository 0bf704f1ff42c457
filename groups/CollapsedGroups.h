#pragma once

#include <QSet>
#include <QString>

// Which dashboard groups the user has collapsed, kept per user and per settings file outside the
// settings file: a shared settings file is not rewritten for a look. The file is
// $XDG_STATE_HOME/corvisto-manager/collapsed-groups-HASH (~/.local/state by default), HASH naming
// the settings file, one group path per line in UTF-8, mode 0600.
//
// Load of a missing or unreadable file gives no collapsed group; Save replaces the file in one
// step and reports a failure by its result only: losing a look is no reason to bother the user.
class CollapsedGroups {
public:
    explicit CollapsedGroups(const QString& settingsFile);

    QString FileName() const { return fileName_; }
    QSet<QString> Load() const;
    bool Save(const QSet<QString>& paths) const;

private:
    QString fileName_;
};
