#include "ViewerProcess.h"

#include "SettingsLocation.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <cstring>

namespace {

constexpr int VersionTimeoutMs = 3000;
// The first words of our viewer's answer to --version.
constexpr QByteArrayView OurVersionLine = "vncviewer (Corvisto Manager)";

} // namespace

bool ViewerProcess::Start(const QString& programWord, const QStringList& arguments,
                          QByteArray& input) {
    const auto clearInput = qScopeGuard([&input] {
        explicit_bzero(input.data(), static_cast<std::size_t>(input.size()));
        input.clear();
    });
    // An argument ends at its first NUL on its way to the program: the rest would be lost, or
    // become another value than the one stored.
    for (qsizetype index = 0; index < arguments.size(); ++index) {
        if (arguments.at(index).contains(QChar(0))) {
            reason_ =
                index > 0 && arguments.at(index - 1).startsWith(u'-')
                    ? u"The value of %1 holds a NUL character and cannot be passed to the viewer."_qs
                          .arg(arguments.at(index - 1))
                    : u"A value holds a NUL character and cannot be passed to the viewer."_qs;
            return false;
        }
    }
    const QString program =
        FindViewer(programWord, QCoreApplication::applicationDirPath(), &reason_);
    if (program.isEmpty())
        return false;
    return Launch(program, arguments, input);
}

namespace {

// Only our viewer says so; another program of the name never gets the session's arguments, let
// alone its password. Asked without a display, so that a foreign program cannot show anything.
bool IsOurViewer(const QString& program) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"DISPLAY"_qs);
    environment.remove(u"WAYLAND_DISPLAY"_qs);
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, {u"--version"_qs});
    if (!process.waitForFinished(VersionTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 &&
           process.readAllStandardOutput().startsWith(OurVersionLine);
}

} // namespace

// An installation keeps its programs in a folder of its own, where they hide no other program of
// the name on PATH; a build or portable folder keeps them beside the manager.
QString ViewerProcess::PrivateFolder(const QString& ownDirectory) {
    return QDir::cleanPath(QDir(ownDirectory).filePath(SettingsLocation::PrivateFolderFromBin));
}

QString ViewerProcess::FindProgram(const QString& programWord, const QString& ownDirectory) {
    const QString fileName = ProgramFileName(programWord);
    const QString own =
        QStandardPaths::findExecutable(fileName, {PrivateFolder(ownDirectory), ownDirectory});
    return own.isEmpty() ? QStandardPaths::findExecutable(fileName) : own;
}

QString ViewerProcess::FindViewer(const QString& programWord, const QString& ownDirectory,
                                  QString* whyMissing) {
    const QString fileName = ProgramFileName(programWord);
    const QString privateFolder = PrivateFolder(ownDirectory);
    const QString own = QStandardPaths::findExecutable(fileName, {privateFolder, ownDirectory});
    if (!own.isEmpty())
        return own;
    const QStringList path = qEnvironmentVariable("PATH").split(u':', Qt::SkipEmptyParts);
    QStringList foreign;
    for (const QString& folder : path) {
        const QString candidate = QStandardPaths::findExecutable(fileName, {folder});
        if (candidate.isEmpty() || foreign.contains(candidate))
            continue;
        if (IsOurViewer(candidate))
            return candidate;
        foreign.append(candidate);
    }
    if (whyMissing != nullptr) {
        *whyMissing =
            u"The viewer program %1 was not found in %2, in %3 or along PATH (%4)."_qs.arg(
                fileName, QDir::toNativeSeparators(privateFolder),
                QDir::toNativeSeparators(QDir::cleanPath(ownDirectory)), path.join(u':'));
        for (const QString& other : foreign)
            *whyMissing += u" %1 is another program, not Corvisto Manager's viewer, and was not "
                           u"started."_qs.arg(other);
    }
    return {};
}
