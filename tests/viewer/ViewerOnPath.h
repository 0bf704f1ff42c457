#pragma once

#include "TempFiles.h"

#include <QByteArray>
#include <QString>
#include <sys/types.h>

// A test's own folder put first on PATH, where the test installs the program that ViewerProcess
// starts as the viewer: a shell script that notes its process id and then runs what the test
// gives it. When the test ends, a viewer still running is killed (the system reaps it, as it is
// not the test's child) and PATH is restored.
class ViewerOnPath : public TempFiles {
protected:
    void SetUp() override;
    void TearDown() override;

    QString PathFolder() const { return PathOf(u"path"_qs); }
    // Writes an executable file.
    static void WriteProgram(const QString& path, const QByteArray& text);
    // Installs PathFolder()/vncviewer, which notes its process id and then runs script.
    void InstallViewer(const QByteArray& script);
    // The viewer's process id once it has noted it; -1 when that did not happen in time.
    pid_t WaitForViewer();

private:
    QString PidFile() const { return PathOf(u"viewer.pid"_qs); }

    const QByteArray savedPath_ = qgetenv("PATH");
    pid_t viewer_ = -1;
};
