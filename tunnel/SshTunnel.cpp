#include "SshTunnel.h"

#include "AskpassWire.h"
#include "SshTunnelRules.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTimer>
#include <csignal>
#include <sys/prctl.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// How often the socket is looked for while ssh sets the tunnel up.
constexpr int ListenCheckMs = 25;
// ssh's last lines are all that is shown of it; a chatty ssh cannot make the manager hold more.
constexpr qsizetype KeptLines = 40;
constexpr qsizetype MaxLineBytes = 1000;
constexpr int EndWaitMs = 3000;

QString RandomName(const QString& prefix) {
    return prefix + QString::number(QRandomGenerator::system()->generate64(), 16) + u".sock"_qs;
}

} // namespace

SshTunnel::SshTunnel(Setup setup, QObject* parent)
    : QObject(parent)
    , setup_(std::move(setup)) {}

SshTunnel::~SshTunnel() {
    if (ssh_ != nullptr && ssh_->state() != QProcess::NotRunning) {
        ssh_->disconnect(this);
        ssh_->terminate();
        if (!ssh_->waitForFinished(EndWaitMs)) {
            ssh_->kill();
            ssh_->waitForFinished(EndWaitMs);
        }
    }
    if (!socketPath_.isEmpty())
        QFile::remove(socketPath_);
}

qint64 SshTunnel::ProcessId() const {
    return ssh_ != nullptr ? ssh_->processId() : 0;
}

void SshTunnel::Fail(const QString& why) {
    if (failed_)
        return;
    failed_ = true;
    failure_ = why;
    if (listenCheck_ != nullptr)
        listenCheck_->stop();
    Q_EMIT Failed();
}

void SshTunnel::Start() {
    const auto failLater = [this](const QString& why) {
        QMetaObject::invokeMethod(
            this, [this, why] { Fail(why); }, Qt::QueuedConnection);
    };
    const std::optional<SshGateway> gateway = SshGateway::Parse(setup_.gateway);
    if (!gateway)
        return failLater(u"The SSH gateway \"%1\" is not of the form [user@]host[:port] or a host "
                         "alias."_qs.arg(setup_.gateway));
    const std::optional<QString> remoteEnd = SshTunnelRules::RemoteEnd(setup_.vncAddress);
    if (!remoteEnd)
        return failLater(u"The VNC address \"%1\" is not host[:port] or a socket path on the SSH "
                         "gateway."_qs.arg(setup_.vncAddress));
    if (setup_.runtimeFolder.isEmpty())
        return failLater(
            u"There is no runtime folder (XDG_RUNTIME_DIR) for the tunnel's socket."_qs);
    const QString folder = SshTunnelRules::SocketFolder(setup_.runtimeFolder);
    if (const QString refusal = SshTunnelRules::PreparePrivateFolder(folder); !refusal.isEmpty())
        return failLater(refusal);
    const QString socketPath = QDir(folder).filePath(RandomName(u"ssh-"_qs));
    // The forward's socket is named to ssh in an -L argument, which a colon would split.
    if (QFile::encodeName(socketPath).size() >=
            static_cast<qsizetype>(sizeof(sockaddr_un::sun_path)) ||
        socketPath.contains(u':'))
        return failLater(u"The folder %1 cannot hold the tunnel's socket: its path is too long or "
                         "holds a colon."_qs.arg(folder));
    const QString ssh = QStandardPaths::findExecutable(u"ssh"_qs);
    if (ssh.isEmpty())
        return failLater(u"OpenSSH's ssh was not found: install openssh-client."_qs);
    if (setup_.askpassProgram.isEmpty() || !QFile::exists(setup_.askpassProgram))
        return failLater(u"The askpass program corvisto-askpass was not found."_qs);

    channel_ =
        new AskpassChannel(QDir(folder).filePath(RandomName(u"askpass-"_qs)), setup_.ask, this);
    if (const QString refusal = channel_->Listen(); !refusal.isEmpty())
        return failLater(refusal);
    socketPath_ = socketPath;

    program_ = ssh;
    arguments_ = SshTunnelRules::Arguments(*gateway, *remoteEnd, socketPath_, setup_.configFile);
    listenCheck_ = new QTimer(this);
    listenCheck_->setInterval(ListenCheckMs);
    connect(listenCheck_, &QTimer::timeout, this, &SshTunnel::CheckListening);
    Launch();
}

bool SshTunnel::Running() const {
    return ssh_ != nullptr && ssh_->state() != QProcess::NotRunning;
}

void SshTunnel::Rebuild() {
    if (ssh_ == nullptr || Running())
        return;
    ready_ = false;
    failed_ = false;
    failure_.clear();
    errorLines_.clear();
    partialLine_.clear();
    // It has ended; it may be the sender of the call that brought us here.
    ssh_->disconnect(this);
    ssh_->deleteLater();
    Launch();
}

void SshTunnel::Launch() {
    ssh_ = new QProcess(this);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"SSH_ASKPASS"_qs, setup_.askpassProgram);
    environment.insert(u"SSH_ASKPASS_REQUIRE"_qs, u"force"_qs);
    environment.insert(QString::fromLatin1(AskpassWire::ChannelVariable), channel_->Path());
    ssh_->setProcessEnvironment(environment);
    ssh_->setStandardInputFile(QProcess::nullDevice());
    ssh_->setStandardOutputFile(QProcess::nullDevice());
    const pid_t manager = ::getpid();
    ssh_->setChildProcessModifier([manager] {
        // Its own session keeps it off the manager's terminal; the parent-death signal ends it
        // with a manager that is killed.
        ::setsid();
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != manager)
            ::_exit(1);
    });
    connect(ssh_, &QProcess::readyReadStandardError, this, &SshTunnel::ReadErrors);
    connect(ssh_, &QProcess::finished, this, &SshTunnel::Ended);
    connect(ssh_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            Fail(u"ssh could not be started: %1."_qs.arg(ssh_->errorString()));
    });
    ssh_->start(program_, arguments_);
    // ssh asks nothing before it runs.
    channel_->AnswerOnlyDescendantsOf(ssh_->processId());
    listenCheck_->start();
}

void SshTunnel::CheckListening() {
    QFile table(u"/proc/net/unix"_qs);
    if (!table.open(QIODevice::ReadOnly))
        return;
    if (!SshTunnelRules::Listening(table.readAll(), QFile::encodeName(socketPath_)))
        return;
    listenCheck_->stop();
    if (failed_ || ready_)
        return;
    ready_ = true;
    Q_EMIT Ready();
}

void SshTunnel::ReadErrors() {
    const QByteArray bytes = ssh_->readAllStandardError();
    // ssh's words go on to the manager's standard error, as the viewer's do; they hold no secret.
    const ssize_t passed =
        ::write(STDERR_FILENO, bytes.constData(), static_cast<size_t>(bytes.size()));
    static_cast<void>(passed);
    for (const char c : bytes) {
        if (c != '\n') {
            if (partialLine_.size() < MaxLineBytes)
                partialLine_ += c;
            continue;
        }
        const QString line = QString::fromLocal8Bit(partialLine_).trimmed();
        partialLine_.clear();
        if (line.isEmpty())
            continue;
        errorLines_.append(line);
        if (errorLines_.size() > KeptLines)
            errorLines_.removeFirst();
        // The tunnel stands, and a later connection through it may well succeed.
        if (ready_ && SshTunnelRules::IsForwardFailure(line)) {
            failure_ = line;
            Q_EMIT Failed();
        }
    }
}

void SshTunnel::Ended(int exitCode, QProcess::ExitStatus status) {
    ReadErrors();
    if (!partialLine_.trimmed().isEmpty())
        errorLines_.append(QString::fromLocal8Bit(partialLine_).trimmed());
    partialLine_.clear();
    const QString said = SshTunnelRules::FailureText(errorLines_);
    if (!said.isEmpty())
        return Fail(said);
    Fail(status == QProcess::CrashExit ? u"ssh was ended by a signal."_qs
                                       : u"ssh ended with exit status %1."_qs.arg(exitCode));
}
