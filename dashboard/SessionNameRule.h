#pragma once

#include <QString>
#include <QStringView>

// The one rule for the text a user types as a session name, applied before the name is used for
// anything (settings-file section, CardList key, card title).
//
// Characters of code 32 or below are removed from the end: the tab strip finds a session by its tab
// caption with those removed, so a name that ended in them could never be found again. They are
// removed from the start as well, because the settings file cannot keep a section name that begins
// with a blank. A name that is empty afterwards is no name: the editor treats it like an empty one.
class SessionNameRule {
public:
    static QString Normalize(QStringView typed);

    SessionNameRule() = delete;
};
