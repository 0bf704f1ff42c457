#include "ViewerProcess.h"

#include "ViewerCommandLine.h"

#include <QCoreApplication>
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
    const QString besideManager = QStandardPaths::findExecutable(fileName, {ownDirectory});
    return besideManager.isEmpty() ? QStandardPaths::findExecutable(fileName) : besideManager;
}
