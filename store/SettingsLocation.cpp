/*
 * Chooses the settings file's path from the executable's path and the environment, and can create
 * the folder for it. FileFor decides from its arguments and the files on disk, while
 * ForThisProcess supplies both arguments from the running process. Choosing creates nothing, so
 * MakeFolderFor has to run before the first write into a new configuration folder.
 */
#include "SettingsLocation.h"

#include "SettingsManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

const QString SettingsLocation::PrivateFolderFromBin = QStringLiteral("../lib/corvisto-manager");
const QString SettingsLocation::FolderName = QStringLiteral("corvisto-manager");
const QString SettingsLocation::FileName = QStringLiteral("corvisto-manager.INI");

namespace {

bool IsInstalled(const QString& executablePath) {
    const QFileInfo executable(executablePath);
    const QDir folder = executable.absoluteDir();
    return folder.dirName() == QLatin1String("bin") &&
           QFileInfo(folder.filePath(SettingsLocation::PrivateFolderFromBin)).isDir();
}

QString HomeOfUser() {
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty())
        return home;
    // A service or a login without HOME still has a home folder in the password database.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system states no limit; 16384 bytes are taken then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return {};
    return QFile::decodeName(found->pw_dir);
}

} // namespace

QString SettingsLocation::FileFor(const QString& executablePath, const Environment& environment) {
    const QString portable = SettingsManager::FileNameFor(executablePath);
    if (QFileInfo::exists(portable) || !IsInstalled(executablePath))
        return portable;
    QString configHome = environment.configHome;
    // An unset variable arrives as an empty string, which also counts as relative and so leads to
    // the home folder.
    if (QDir::isRelativePath(configHome)) {
        if (environment.home.isEmpty())
            return portable;
        configHome = environment.home + QStringLiteral("/.config");
    }
    return QDir::cleanPath(configHome + u'/' + FolderName + u'/' + FileName);
}

QString SettingsLocation::ForThisProcess() {
    // Without an application object Qt cannot tell the executable's path, so the kernel's link is
    // read.
    const QString executable = QCoreApplication::instance()
                                   ? QCoreApplication::applicationFilePath()
                                   : QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    return FileFor(executable, OfThisProcess());
}

SettingsLocation::Environment SettingsLocation::OfThisProcess() {
    return {qEnvironmentVariable("XDG_CONFIG_HOME"), HomeOfUser()};
}

bool SettingsLocation::MakeFolderFor(const QString& fileName) {
    const QString folder = QFileInfo(fileName).absolutePath();
    // A portable or build copy's folder, or a second start's, is there already.
    if (QFileInfo(folder).isDir())
        return true;
    // QDir::mkpath would give the folders the umask's permissions: sessions hold passwords.
    qsizetype at = 0;
    // Creates parents before children: for "/a/b" the search from index 1 skips the root and gives
    // "/a", then finds no further slash and takes the whole path, which ends the loop.
    while (at >= 0) {
        at = folder.indexOf(u'/', at + 1);
        const QByteArray path = QFile::encodeName(at < 0 ? folder : folder.left(at));
        if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    // EEXIST is also reported for a plain file of that name, hence this last look.
    return QFileInfo(folder).isDir();
}
