#include "SshAgent.h"

#include "EndProcess.h"
#include "WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

SshAgent::SshAgent(const QString& folder)
    : socket_(QDir(folder).filePath(QStringLiteral("agent.sock"))) {}

SshAgent::~SshAgent() {
    EndProcess(process_);
}

bool SshAgent::Start() {
    process_.start(QStringLiteral("ssh-agent"),
                   {QStringLiteral("-D"), QStringLiteral("-a"), socket_});
    return process_.waitForStarted(5000) &&
           WaitUntil([&] { return QFile::exists(socket_); }, std::chrono::seconds(5));
}

bool SshAgent::Add(const QString& keyPath) {
    QProcess add;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SSH_AUTH_SOCK"), socket_);
    add.setProcessEnvironment(environment);
    add.start(QStringLiteral("ssh-add"), {QStringLiteral("-q"), keyPath});
    add.closeWriteChannel();
    return add.waitForFinished(10000) && add.exitStatus() == QProcess::NormalExit &&
           add.exitCode() == 0;
}
