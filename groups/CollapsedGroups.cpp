#include "CollapsedGroups.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>
#include <algorithm>

namespace {

QString StateFolder() {
    const QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // As the XDG base directories have it: a relative path is to be ignored.
    if (!state.isEmpty() && QDir::isAbsolutePath(state))
        return state;
    return QDir::homePath() + QStringLiteral("/.local/state");
}

} // namespace

CollapsedGroups::CollapsedGroups(const QString& settingsFile) {
    const QByteArray digest =
        QCryptographicHash::hash(QFile::encodeName(QFileInfo(settingsFile).absoluteFilePath()),
                                 QCryptographicHash::Sha256)
            .toHex()
            .left(16);
    fileName_ = StateFolder() + QStringLiteral("/corvisto-manager/collapsed-groups-") +
                QString::fromLatin1(digest);
}

QSet<QString> CollapsedGroups::Load() const {
    QFile file(fileName_);
    QSet<QString> paths;
    if (!file.open(QIODevice::ReadOnly))
        return paths;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n'))
        if (!line.isEmpty())
            paths.insert(line);
    return paths;
}

bool CollapsedGroups::Save(const QSet<QString>& paths) const {
    const QString folder = QFileInfo(fileName_).absolutePath();
    if (!QDir().mkpath(folder))
        return false;
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QStringList lines(paths.cbegin(), paths.cend());
    // A stable file for a stable state, whatever the set's order.
    std::sort(lines.begin(), lines.end());
    QSaveFile file(fileName_);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    for (const QString& line : std::as_const(lines))
        file.write(line.toUtf8() + '\n');
    return file.commit();
}
