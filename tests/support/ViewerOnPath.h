#pragma once

#include "TempFiles.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <sys/types.h>

// A test's own folder put first on PATH, where the test installs the program that ViewerProcess
// starts as the viewer: a shell script that notes its process id and then runs what the test
// gives it. When the test ends, every viewer it started that still runs is killed (the system
// reaps them, as they are not the test's children) and PATH is restored.
class ViewerOnPath : public TempFiles {
protected:
    void SetUp() override;
    void TearDown() override;

    QString PathFolder() const { return PathOf(u"path"_qs); }
    // Writes an executable file.
    static void WriteProgram(const QString& path, const QByteArray& text);
    // Installs PathFolder()/vncviewer, which answers --version as our viewer does, and otherwise
    // notes its process id and then runs script.
    void InstallViewer(const QByteArray& script);
    // The process id of the viewer started last, once it has noted it; -1 when that did not happen
    // in time.
    pid_t WaitForViewer();
    // How many viewers have been started so far.
    int ViewersStarted() const;

private:
    QString PidFile() const { return PathOf(u"viewer.pids"_qs); }
    QList<pid_t> Viewers() const;

    const QByteArray savedPath_ = qgetenv("PATH");
};
