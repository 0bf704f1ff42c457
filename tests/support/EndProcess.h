#pragma once

#include <QProcess>

// Asks a server or agent that a test started to end, and kills it when it does not within a few
// seconds: asked, it removes what it made (a socket, a lock); killed, it would leave them behind.
inline void EndProcess(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}
