#include "ViewerProcess.h"

#include "SettingsLocation.h"

#include <QCoreApplication>
#include <QDir>
#include <QScopeGuard>
#include <QStandardPaths>
#include <cstring>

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
    const QString program = FindProgram(programWord, QCoreApplication::applicationDirPath());
    if (program.isEmpty()) {
        reason_ = u"The viewer program %1 was not found."_qs.arg(programWord);
        return false;
    }
    return Launch(program, arguments, input);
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
