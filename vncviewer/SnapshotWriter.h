#pragma once

#include "FrameBuffer.h"

#include <QDateTime>
#include <QString>

// Saves snapshots of the remote picture as PNG files named after the session and the time.
class SnapshotWriter {
public:
    // "<session>_<yyyy-MM-dd_HH-mm-ss>.png"; characters that cannot stand in a file name, or
    // would lead out of the folder, become "_".
    static QString FileName(const QString& session, const QDateTime& time);

    // Writes picture into folder (created when missing), never overwriting a file: a numbered name
    // is chosen instead. The path written, or empty on failure.
    static QString Save(const FrameBuffer::Picture& picture, const QString& folder,
                        const QString& session, const QDateTime& time);
};
