#include "SshServer.h"

#include "EndProcess.h"
#include "LoopbackSocket.h"
#include "WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace {

constexpr auto StartTimeout = std::chrono::seconds(10);

bool Run(const QString& program, const QStringList& arguments, QByteArray* output = nullptr) {
    QProcess process;
    process.start(program, arguments);
    process.closeWriteChannel();
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return false;
    if (output)
        *output = process.readAllStandardOutput();
    return true;
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

} // namespace

SshServer::SshServer(const QString& folder, const QString& name, Options options)
    : folder_(folder)
    , name_(name)
    , options_(std::move(options)) {}

SshServer::~SshServer() {
    Stop();
}

void SshServer::Stop() {
    EndProcess(process_);
    log_ += QString::fromLocal8Bit(process_.readAll());
}

bool SshServer::MakeKey(const QString& path, const QByteArray& passphrase) {
    QFile::remove(path);
    QFile::remove(path + QStringLiteral(".pub"));
    return Run(QStringLiteral("ssh-keygen"),
               {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                QStringLiteral("-N"), QString::fromUtf8(passphrase), QStringLiteral("-C"),
                QStringLiteral("corvisto-test"), QStringLiteral("-f"), path});
}

void SshServer::Authorize(const QString& publicKeyPath) {
    QFile key(publicKeyPath);
    QFile keys(QDir(folder_).filePath(name_ + QStringLiteral("-authorized_keys")));
    if (key.open(QIODevice::ReadOnly) && keys.open(QIODevice::Append))
        keys.write(key.readAll());
}

QString SshServer::KnownHostsLine() const {
    QFile key(QDir(folder_).filePath(name_ + QStringLiteral("-hostkey.pub")));
    if (!key.open(QIODevice::ReadOnly))
        return {};
    const QStringList fields = QString::fromLatin1(key.readAll()).split(u' ');
    return QStringLiteral("[127.0.0.1]:%1 %2 %3\n")
        .arg(port_)
        .arg(fields.value(0), fields.value(1));
}

bool SshServer::ChangeHostKey() {
    Stop();
    return MakeKey(QDir(folder_).filePath(name_ + QStringLiteral("-hostkey")));
}

bool SshServer::Start() {
    const QDir folder(folder_);
    const QString hostKey = folder.filePath(name_ + QStringLiteral("-hostkey"));
    if (!QFile::exists(hostKey) && !MakeKey(hostKey)) {
        errors_ = QStringLiteral("ssh-keygen failed");
        return false;
    }
    // sshd's privilege separation needs it; a fresh machine has it only once sshd ran as a service.
    QDir().mkpath(QStringLiteral("/run/sshd"));
    if (port_ == 0)
        port_ = LoopbackSocket::FreeTcpPort();
    const bool passwords = !options_.rootPassword.isEmpty();
    const QString config = folder.filePath(name_ + QStringLiteral("-sshd_config"));
    const QByteArray text =
        QStringLiteral("Port %1\nListenAddress 127.0.0.1\nHostKey %2\nUsePAM no\n"
                       "AuthorizedKeysFile %3\nStrictModes no\nPidFile none\nUseDNS no\n"
                       "PermitRootLogin yes\nPasswordAuthentication %4\n"
                       "KbdInteractiveAuthentication no\nAllowTcpForwarding yes\n"
                       "AllowStreamLocalForwarding yes\nLogLevel %5\nMaxAuthTries 10\n")
            .arg(port_)
            .arg(hostKey, folder.filePath(name_ + QStringLiteral("-authorized_keys")),
                 passwords ? QStringLiteral("yes") : QStringLiteral("no"), options_.logLevel)
            .toUtf8();
    if (!WriteFile(config, text)) {
        errors_ = QStringLiteral("cannot write the server's configuration");
        return false;
    }
    const QString sshd = QStringLiteral("/usr/sbin/sshd");
    process_.setProcessChannelMode(QProcess::MergedChannels);
    if (passwords) {
        QByteArray hash;
        QByteArray shadow;
        QFile system(QStringLiteral("/etc/shadow"));
        if (!Run(QStringLiteral("openssl"),
                 {QStringLiteral("passwd"), QStringLiteral("-6"),
                  QString::fromUtf8(options_.rootPassword)},
                 &hash) ||
            !system.open(QIODevice::ReadOnly)) {
            errors_ = QStringLiteral("cannot make the password's hash");
            return false;
        }
        for (const QByteArray& line : system.readAll().split('\n')) {
            if (line.isEmpty())
                continue;
            QList<QByteArray> fields = line.split(':');
            if (fields.value(0) == "root" && fields.size() > 1)
                fields[1] = hash.trimmed();
            shadow += fields.join(':') + '\n';
        }
        const QString copy = folder.filePath(name_ + QStringLiteral("-shadow"));
        if (!WriteFile(copy, shadow)) {
            errors_ = QStringLiteral("cannot write the shadow copy");
            return false;
        }
        process_.start(
            QStringLiteral("unshare"),
            {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
             QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
             QStringLiteral("mount --bind \"$1\" /etc/shadow && exec \"$2\" -D -e -f \"$3\""),
             QStringLiteral("sh"), copy, sshd, config});
    } else {
        process_.start(sshd,
                       {QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"), config});
    }
    // A restarted server's earlier words say nothing of this start.
    const qsizetype from = log_.size();
    if (!process_.waitForStarted(5000)) {
        errors_ = QStringLiteral("sshd did not start");
        return false;
    }
    const bool listening = WaitUntil(
        [&] {
            Log();
            return process_.state() != QProcess::Running ||
                   log_.indexOf(QStringLiteral("Server listening on 127.0.0.1 port %1").arg(port_),
                                from) >= 0;
        },
        StartTimeout);
    if (listening && process_.state() == QProcess::Running)
        return true;
    errors_ = QStringLiteral("sshd did not listen: ") + log_;
    return false;
}

QString SshServer::Log() {
    log_ += QString::fromLocal8Bit(process_.readAll());
    return log_;
}
