#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// Debian's OpenSSH server for tests: its own host key, configuration and authorized keys in the
// test's folder, started in the foreground (-D, logging to standard error) on a free port of
// 127.0.0.1, as root. With a root password, it runs in a mount namespace of its own in which
// /etc/shadow is a copy holding that password, so that a password login can be tried without
// touching the machine's accounts. The destructor ends it.
class SshServer {
public:
    struct Options {
        // Not empty: password logins are allowed, with this password for root.
        QByteArray rootPassword;
        // sshd's LogLevel; DEBUG1 shows the forwards it makes.
        QString logLevel = QStringLiteral("INFO");
    };

    // name tells the server's files apart from another server's in the same folder.
    SshServer(const QString& folder, const QString& name, Options options);
    ~SshServer();
    SshServer(const SshServer&) = delete;
    SshServer& operator=(const SshServer&) = delete;

    // Makes a key pair (ed25519) at path, with a passphrase or none; false when ssh-keygen failed.
    static bool MakeKey(const QString& path, const QByteArray& passphrase = {});

    // Lets the public key at publicKeyPath log in as root.
    void Authorize(const QString& publicKeyPath);
    // Starts the server (making its host key first, when it has none); false, with Errors(), when
    // it did not listen within a few seconds.
    bool Start();
    // Ends the server and gives it a new host key, which the next Start uses.
    bool ChangeHostKey();

    quint16 Port() const { return port_; }
    // The line a known_hosts file holds for this server.
    QString KnownHostsLine() const;
    QString Errors() const { return errors_; }
    // Everything the server has logged so far.
    QString Log();

private:
    void Stop();

    QString folder_;
    QString name_;
    Options options_;
    QProcess process_;
    quint16 port_ = 0;
    QString errors_;
    QString log_;
};
