#include "SingleInstance.h"

#include "IniFile.h"
#include "PrivatePath.h"
#include "SettingsLock.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// "raise", or "open " and what to open; one line each way.
const QByteArray Request = "raise\n";
const QByteArray OpenRequest = "open ";
const QByteArray Answer = "raised\n";
constexpr qint64 LongestRequest = 64 * 1024;

QString ServerNameFor(const QString& target) {
    const QString folder = SingleInstance::SocketFolder();
    if (folder.isEmpty())
        return {};
    const QByteArray digest =
        QCryptographicHash::hash(QFile::encodeName(target), QCryptographicHash::Sha256)
            .toHex()
            .left(24);
    return QStringLiteral("%1/corvisto-manager-%2").arg(folder, QString::fromLatin1(digest));
}

} // namespace

QString SingleInstance::SocketFolder() {
    // Another user can create a name in a shared folder before the owner does, and answer the
    // owner's later starts from it; a folder of the user's alone leaves them no way in.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() &&
        PrivatePath::Check(runtime, S_IFDIR, 077) == PrivatePath::Verdict::Own)
        return runtime;
    const QString own =
        QStringLiteral("%1/corvisto-manager-%2").arg(QDir::tempPath()).arg(::geteuid());
    return PrivatePath::MakeFolder(own) == PrivatePath::Verdict::Own ? own : QString();
}

SingleInstance::SingleInstance(QString settingsFile, QObject* parent)
    : QObject(parent)
    , target_(IniFile::TargetPathOf(settingsFile))
    , serverName_(ServerNameFor(target_)) {}

SingleInstance::~SingleInstance() {
    server_.reset();
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

SingleInstance::Outcome SingleInstance::Claim(const QByteArray& request) {
    const QString lockFile = SettingsLock::SiblingOf(target_, u".instance");
    lockFd_ = ::open(QFile::encodeName(lockFile).constData(),
                     O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd_ < 0)
        return Outcome::First;
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) == 0) {
        Listen();
        return Outcome::First;
    }
    ::close(lockFd_);
    lockFd_ = -1;
    return AskRunningInstance(request) ? Outcome::HandedOver : Outcome::AlreadyRunning;
}

void SingleInstance::SetAnswerTimeout(std::chrono::milliseconds timeout) {
    answerTimeout_ = timeout;
}

void SingleInstance::Listen() {
    if (serverName_.isEmpty())
        return;
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // Whoever holds the lock owns the name: a socket still there was left by a holder that died.
    QLocalServer::removeServer(serverName_);
    if (!server_->listen(serverName_))
        return;
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* client = server_->nextPendingConnection()) {
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            connect(client, &QLocalSocket::readyRead, this, [this, client] {
                if (!client->canReadLine()) {
                    if (client->bytesAvailable() > LongestRequest)
                        client->disconnectFromServer();
                    return;
                }
                const QByteArray line = client->readLine(LongestRequest);
                const bool open = line.startsWith(OpenRequest) && line.endsWith('\n');
                if (line != Request && !open) {
                    client->disconnectFromServer();
                    return;
                }
                Q_EMIT ActivationRequested();
                if (open)
                    Q_EMIT OpenRequested(line.mid(OpenRequest.size()).chopped(1));
                client->write(Answer);
                client->flush();
            });
        }
    });
}

bool SingleInstance::AskRunningInstance(const QByteArray& request) const {
    // The holder may have taken the lock a moment ago and not be listening yet.
    const QDeadlineTimer deadline(answerTimeout_);
    QLocalSocket socket;
    for (;;) {
        // Only a socket of the user's own is asked: anything else there was not made by a manager
        // of theirs.
        const PrivatePath::Verdict verdict = PrivatePath::Check(serverName_, S_IFSOCK, 0);
        if (serverName_.isEmpty() ||
            (verdict != PrivatePath::Verdict::Own && verdict != PrivatePath::Verdict::Missing))
            return false;
        socket.connectToServer(serverName_);
        if (socket.waitForConnected(static_cast<int>(deadline.remainingTime())))
            break;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    socket.write(request.isEmpty() ? Request : OpenRequest + request + '\n');
    if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime())))
        return false;
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() ||
            !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            return false;
    }
    return socket.readLine() == Answer;
}
