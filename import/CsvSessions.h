#pragma once

#include "ImportEntry.h"
#include "SessionRecord.h"

#include <QByteArray>
#include <QString>
#include <vector>

// Sessions as CSV (RFC 4180: commas, fields with commas, quotes or line breaks in double quotes, a
// quote inside doubled) with a header row naming the columns, in any order and letter case:
// "name", "host", "port", "user", "password", "group", "view only", "encoding", and, so that an
// export comes back whole, "repeater", "id number", "use repeater", "encryption plugin",
// "use encryption", "cursor", "disable clipboard", "alternative keyboard", "notification". Only
// "host" is required; a row without a name is named after its host. A port column is joined to a
// host that names no port. Unknown columns are ignored. The text is UTF-8 (a byte-order mark
// allowed), else Windows-1252.
class CsvSessions {
public:
    static ImportBatch Read(const QString& fileName, const QByteArray& bytes);
    // Every column above, one row per record in its order, UTF-8 and CRLF; passwords only when
    // asked for, the column empty otherwise.
    static QByteArray Write(const std::vector<SessionRecord>& records, bool withPasswords);

    CsvSessions() = delete;
};
