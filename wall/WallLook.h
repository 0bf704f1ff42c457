#pragma once

#include "StateFile.h"

#include <QString>

// What the user left the live wall at, its switch and its tile size, kept per user and per
// settings file outside the settings file (StateFile "live-wall"), so that the dashboard starts
// as it was left. The file's lines are "live=on" or "live=off" and "tiles=" with a size's key
// (Keys, smallest first, as the dashboard offers the sizes).
//
// A missing or unreadable file, or a line it does not know, gives the wall off in the smallest
// tiles for what it leaves unsaid; Save reports a failure by its result only.
class WallLook {
public:
    struct Choice {
        bool on = false;
        // Into Keys.
        int size = 0;
        bool operator==(const Choice&) const = default;
    };

    explicit WallLook(const QString& settingsFile);

    static const QStringList& Keys();
    QString FileName() const { return file_.FileName(); }
    Choice Load() const;
    bool Save(const Choice& choice) const;

private:
    StateFile file_;
};
