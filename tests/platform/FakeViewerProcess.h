#pragma once

#include "WindowSystem.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>

// The fake viewer program run by a test, logging the messages it receives to a file of its own.
// Every wait is bounded, and the destructor kills and reaps a viewer that still runs.
class FakeViewerProcess {
public:
    // Starts fake-viewer with -classname className, its log and these further options.
    FakeViewerProcess(const QString& className, const QStringList& options = {});
    ~FakeViewerProcess();
    FakeViewerProcess(const FakeViewerProcess&) = delete;
    FakeViewerProcess& operator=(const FakeViewerProcess&) = delete;

    // Its window, found by class through the window system; 0 when it did not appear in time.
    NativeWindow WaitForWindow(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // The log's lines so far.
    QStringList Log() const;
    bool Running() const { return process_.state() != QProcess::NotRunning; }
    // Whether it ended by itself, with exit code 0, within the time-out.
    bool WaitForCleanExit(std::chrono::milliseconds timeout);

private:
    QString className_;
    QTemporaryDir folder_;
    QProcess process_;
};
