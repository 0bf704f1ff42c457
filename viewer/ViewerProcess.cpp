#include "ViewerProcess.h"

#include "SettingsLocation.h"
#include "ViewerCommandLine.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

bool ViewerProcess::Start(const QString& commandLine) {
    const QStringList words = ViewerCommandLine::Split(commandLine);
    if (words.isEmpty())
        return false;
    const QString program = FindProgram(words.first(), QCoreApplication::applicationDirPath());
    if (program.isEmpty())
        return false;
    return StartDetached(program, words.mid(1));
}

QString ViewerProcess::FindProgram(const QString& programWord, const QString& ownDirectory) {
    const QString fileName = ProgramFileName(programWord);
    // An installation keeps its viewer in a folder of its own, where it hides no other vncviewer
    // on PATH; a build or portable folder keeps it beside the manager.
    const QString privateFolder =
        QDir::cleanPath(QDir(ownDirectory).filePath(SettingsLocation::PrivateFolderFromBin));
    const QString own = QStandardPaths::findExecutable(fileName, {privateFolder, ownDirectory});
    return own.isEmpty() ? QStandardPaths::findExecutable(fileName) : own;
}
