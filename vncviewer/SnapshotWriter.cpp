#include "SnapshotWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

constexpr int MaxSessionChars = 100;
constexpr int MaxAttempts = 1000;

} // namespace

QString SnapshotWriter::FileName(const QString& session, const QDateTime& time) {
    QString safe = session.left(MaxSessionChars);
    for (QChar& c : safe) {
        if (c.unicode() < 0x20 || c == u'/' || c == u'\\' || c == u':' || c == u'\x7f') {
            c = u'_';
        }
    }
    if (safe.isEmpty() || safe.startsWith(u'.')) {
        safe.prepend(u'_');
    }
    return QStringLiteral("%1_%2.png")
        .arg(safe, time.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")));
}

QString SnapshotWriter::Save(const QImage& image, const QString& folder, const QString& session,
                             const QDateTime& time) {
    if (image.isNull() || !QDir().mkpath(folder)) {
        return {};
    }
    const QDir dir(folder);
    const QFileInfo name(FileName(session, time));
    QString path = dir.filePath(name.fileName());
    for (int attempt = 2; QFile::exists(path); ++attempt) {
        if (attempt > MaxAttempts) {
            return {};
        }
        path = dir.filePath(QStringLiteral("%1-%2.png").arg(name.completeBaseName()).arg(attempt));
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) {
        return {};
    }
    return path;
}
