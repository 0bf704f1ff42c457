#pragma once

#include <QProcess>
#include <QString>

// An ssh-agent of the test's own, in the foreground, on a socket in the test's folder, holding the
// keys added to it. The destructor ends it.
class SshAgent {
public:
    explicit SshAgent(const QString& folder);
    ~SshAgent();
    SshAgent(const SshAgent&) = delete;
    SshAgent& operator=(const SshAgent&) = delete;

    // Starts the agent and waits for its socket; false when it did not come.
    bool Start();
    // Adds the private key at path (one without a passphrase).
    bool Add(const QString& keyPath);
    // The value of SSH_AUTH_SOCK for ssh to use it.
    QString Socket() const { return socket_; }

private:
    QString socket_;
    QProcess process_;
};
