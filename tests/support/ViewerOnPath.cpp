#include "ViewerOnPath.h"

#include "WaitUntil.h"

#include <QDir>
#include <QFile>
#include <csignal>

void ViewerOnPath::SetUp() {
    ASSERT_TRUE(QDir().mkpath(PathFolder()));
    // The system's folders stay on PATH for the programs the script runs.
    qputenv("PATH", QFile::encodeName(PathFolder()) + ':' + savedPath_);
}

void ViewerOnPath::TearDown() {
    qputenv("PATH", savedPath_);
    for (pid_t viewer : Viewers())
        ::kill(viewer, SIGKILL);
}

void ViewerOnPath::WriteProgram(const QString& path, const QByteArray& text) {
    WriteBytes(path, text);
    ASSERT_TRUE(
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

void ViewerOnPath::InstallViewer(const QByteArray& script) {
    const QByteArray pidFile = '"' + QFile::encodeName(PidFile()) + '"';
    // One short append per viewer, so that a reader sees whole lines.
    // The manager asks a viewer along PATH whether it is its own before it starts it.
    WriteProgram(PathFolder() + u"/vncviewer"_qs,
                 "#!/bin/sh\nif [ \"$#\" = 1 ] && [ \"$1\" = --version ]; then\n"
                 "    echo 'vncviewer (Corvisto Manager) test'\n    exit 0\nfi\necho $$ >> " +
                     pidFile + "\n" + script);
}

QList<pid_t> ViewerOnPath::Viewers() const {
    QList<pid_t> viewers;
    for (const QByteArray& line : ReadBytes(PidFile()).split('\n')) {
        const QByteArray pid = line.trimmed();
        if (!pid.isEmpty())
            viewers.append(static_cast<pid_t>(pid.toLongLong()));
    }
    return viewers;
}

int ViewerOnPath::ViewersStarted() const {
    return static_cast<int>(Viewers().size());
}

pid_t ViewerOnPath::WaitForViewer() {
    QList<pid_t> viewers;
    if (!WaitUntil([&] {
            viewers = Viewers();
            return !viewers.isEmpty();
        }))
        return -1;
    return viewers.constLast();
}
