#pragma once

#include "StateFile.h"

#include <QSet>
#include <QString>

// Which dashboard groups the user has collapsed, kept per user and per settings file outside the
// settings file (StateFile "collapsed-groups"), one group path per line.
//
// Load of a missing or unreadable file gives no collapsed group; Save replaces the file in one
// step and reports a failure by its result only.
class CollapsedGroups {
public:
    explicit CollapsedGroups(const QString& settingsFile);

    QString FileName() const { return file_.FileName(); }
    QSet<QString> Load() const;
    bool Save(const QSet<QString>& paths) const;

private:
    StateFile file_;
};
