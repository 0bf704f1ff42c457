/*
 * Runs the fake viewer as a child process, finds its window by the class name it was started with,
 * and reads back the log it writes into a temporary folder.
 */
#include "FakeViewerProcess.h"

#include "WaitUntil.h"

#include <QFile>

FakeViewerProcess::FakeViewerProcess(const QString& className, const QStringList& options)
    : className_(className) {
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral(CORVISTO_FAKE_VIEWER_PATH),
                   QStringList{"-classname", className, "--log", folder_.filePath("log")} +
                       options);
    process_.waitForStarted();
}

// A viewer that has already ended needs no kill; waiting after the kill reaps it before folder_
// goes with its log.
FakeViewerProcess::~FakeViewerProcess() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished();
    }
}

NativeWindow FakeViewerProcess::WaitForWindow(std::chrono::milliseconds timeout) {
    NativeWindow window = 0;
    WaitUntil(
        [&] { return (window = WindowSystem::Instance().FindWindowByClass(className_)) != 0; },
        timeout);
    return window;
}

QStringList FakeViewerProcess::Log() const {
    QFile file(folder_.filePath("log"));
    // A log that cannot be opened, as before the viewer has created it, reads as no messages.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

bool FakeViewerProcess::WaitForCleanExit(std::chrono::milliseconds timeout) {
    return process_.waitForFinished(static_cast<int>(timeout.count())) &&
           process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
}
