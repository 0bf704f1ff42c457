#pragma once

#include "ImportEntry.h"

#include <QString>

// Reads one file to import, in the format its name ends in (".tigervnc", ".vnc", ".remmina",
// ".xml" for mRemoteNG, ".csv"; letter case ignored) or, for another name, the format its first
// bytes show. A file that cannot be read, is larger than MaxFileSize or is of no known format gives
// a batch with a failure that names the file.
class ImportReader {
public:
    static constexpr qint64 MaxFileSize = 64 * 1024 * 1024;

    struct Result {
        ImportBatch batch;
        // An mRemoteNG file whose own password is wanted (MRemoteNgFile).
        bool needsPassword = false;
    };

    // filePassword opens an mRemoteNG file protected by a password of its own.
    static Result Read(const QString& fileName, const QString& filePassword = {});

    ImportReader() = delete;
};
