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
    if (viewer_ > 0)
        ::kill(viewer_, SIGKILL);
}

void ViewerOnPath::WriteProgram(const QString& path, const QByteArray& text) {
    WriteBytes(path, text);
    ASSERT_TRUE(
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

void ViewerOnPath::InstallViewer(const QByteArray& script) {
    const QByteArray pidFile = '"' + QFile::encodeName(PidFile()) + '"';
    // Renamed into place, so that a reader never sees half a number.
    WriteProgram(PathFolder() + u"/vncviewer"_qs, "#!/bin/sh\necho $$ > " + pidFile + ".part\nmv " +
                                                      pidFile + ".part " + pidFile + "\n" + script);
}

pid_t ViewerOnPath::WaitForViewer() {
    if (!WaitUntil([&] { return QFile::exists(PidFile()); }))
        return -1;
    viewer_ = static_cast<pid_t>(ReadBytes(PidFile()).trimmed().toLongLong());
    return viewer_;
}
