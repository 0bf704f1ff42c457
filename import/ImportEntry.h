#pragma once

#include "SessionRecord.h"

#include <QString>
#include <QStringList>
#include <vector>

// One session found in a file to import, as its reader understood it: the record (its name the
// session name proposed), where it came from, why it cannot be imported (empty when it can), and
// what the user should know of it although it can (a password that stayed behind, say).
struct ImportEntry {
    SessionRecord record;
    QString source;  // the file, and where in it when it holds many
    QString refusal; // empty: importable
    QStringList notes;
};

// What a reader made of one file: its entries, or, for a file it could not read at all, the reason
// (then there are no entries).
struct ImportBatch {
    std::vector<ImportEntry> entries;
    QString failure;
};
