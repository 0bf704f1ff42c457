#include "StateFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

QString StateFolder() {
    const QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // As the XDG base directories have it: a relative path is to be ignored.
    if (!state.isEmpty() && QDir::isAbsolutePath(state))
        return state;
    return QDir::homePath() + QStringLiteral("/.local/state");
}

} // namespace

StateFile::StateFile(const QString& kind, const QString& settingsFile) {
    const QByteArray digest =
        QCryptographicHash::hash(QFile::encodeName(QFileInfo(settingsFile).absoluteFilePath()),
                                 QCryptographicHash::Sha256)
            .toHex()
            .left(16);
    fileName_ = StateFolder() + QStringLiteral("/corvisto-manager/") + kind + u'-' +
                QString::fromLatin1(digest);
}

QStringList StateFile::Lines() const {
    QFile file(fileName_);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

bool StateFile::Write(const QStringList& lines) const {
    const QString folder = QFileInfo(fileName_).absolutePath();
    if (!QDir().mkpath(folder))
        return false;
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QSaveFile file(fileName_);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    for (const QString& line : lines)
        file.write(line.toUtf8() + '\n');
    return file.commit();
}
