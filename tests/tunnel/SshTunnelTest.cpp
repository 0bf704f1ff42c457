// A session's tunnel against Debian's real sshd and a real Xvnc behind it that listens on the
// loopback interface only: the ways in (agent, jump host, host key question, password) and the
// ways it fails, each with ssh's own word.
#include "SshTunnel.h"

#include "LoopbackSocket.h"
#include "SshAgent.h"
#include "SshServer.h"
#include "SshTunnelRules.h"
#include "TAskpassDialog.h"
#include "WaitUntil.h"
#include "XvncServer.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr auto Timeout = 20s;

// The VNC handshake with security type None up to the server's description of its screen: a real
// login, which TigerVNC does not count against the address as it does connections that end
// before one. The screen's size, or an empty size when the connection did not get that far.
QSize LogIn(const QString& socketPath) {
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(socketPath);
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    timeval limit{5, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    const auto read = [socket](std::size_t size) {
        QByteArray bytes(static_cast<qsizetype>(size), '\0');
        std::size_t got = 0;
        while (got < size) {
            const ssize_t now = ::read(socket, bytes.data() + got, size - got);
            if (now <= 0)
                return QByteArray();
            got += static_cast<std::size_t>(now);
        }
        return bytes;
    };
    const auto write = [socket](const QByteArray& bytes) {
        return ::write(socket, bytes.constData(), static_cast<std::size_t>(bytes.size())) ==
               bytes.size();
    };
    QSize size;
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        read(12) == "RFB 003.008\n" && write("RFB 003.008\n")) {
        const QByteArray count = read(1);
        const QByteArray types = count.isEmpty() ? QByteArray() : read(std::size_t(count[0]));
        if (types.contains('\x01') && write(QByteArray(1, '\x01')) &&
            read(4) == QByteArray(4, '\0') && write(QByteArray(1, '\x01'))) {
            const QByteArray init = read(4);
            if (init.size() == 4)
                size = QSize((uchar(init[0]) << 8) | uchar(init[1]),
                             (uchar(init[2]) << 8) | uchar(init[3]));
        }
    }
    ::close(socket);
    return size;
}

bool Gone(qint64 pid) {
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Listening TCP sockets of the given processes, as ss shows them.
QStringList TcpListenersOf(const std::vector<qint64>& pids) {
    QProcess ss;
    ss.start(QStringLiteral("ss"), {QStringLiteral("-ltnpH")});
    ss.waitForFinished(10000);
    QStringList found;
    for (const QString& line : QString::fromLocal8Bit(ss.readAllStandardOutput()).split(u'\n')) {
        for (const qint64 pid : pids) {
            if (line.contains(QStringLiteral("pid=%1,").arg(pid)))
                found.append(line);
        }
    }
    return found;
}

class SshTunnelTest : public ::testing::Test {
protected:
    // Answers one question in the real dialog, which it is handed shown.
    using Answer = std::function<void(TAskpassDialog&)>;

    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        runtime_ = dir_.filePath(QStringLiteral("runtime"));
        ASSERT_TRUE(QDir().mkdir(runtime_));
        ASSERT_EQ(::chmod(QFile::encodeName(runtime_).constData(), 0700), 0);
        userKey_ = dir_.filePath(QStringLiteral("user-key"));
        ASSERT_TRUE(SshServer::MakeKey(userKey_));
        knownHosts_ = dir_.filePath(QStringLiteral("known_hosts"));
        vnc_ =
            std::make_unique<XvncServer>(dir_.path(), QByteArray("unused"), QStringLiteral("None"));
        ASSERT_TRUE(vnc_->Start()) << vnc_->Errors().toStdString();
    }

    std::unique_ptr<SshServer> Server(const QString& name, SshServer::Options options = {}) {
        auto server = std::make_unique<SshServer>(dir_.path(), name, std::move(options));
        server->Authorize(userKey_ + QStringLiteral(".pub"));
        EXPECT_TRUE(server->Start()) << server->Errors().toStdString();
        return server;
    }

    void KnowHosts(const QString& lines) {
        QFile file(knownHosts_);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(lines.toUtf8());
    }

    // ssh's configuration for the test, in place of ~/.ssh/config: numeric addresses only, the
    // test's known hosts, and the user key unless the agent is to be used.
    QString Config(const QString& extra = {}, bool withKey = true) {
        const QString path = dir_.filePath(QStringLiteral("ssh_config"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(
            (extra +
             QStringLiteral("\nHost *\n  UserKnownHostsFile %1\n"
                            "  GlobalKnownHostsFile /dev/null\n"
                            "  CheckHostIP no\n  User root\n"
                            "  NumberOfPasswordPrompts 2\n")
                 .arg(knownHosts_) +
             (withKey ? QStringLiteral("  IdentityFile %1\n  IdentitiesOnly yes\n").arg(userKey_)
                      : QString()))
                .toUtf8());
        return path;
    }

    std::unique_ptr<SshTunnel> Tunnel(const QString& gateway, const QString& vncAddress,
                                      const QString& config) {
        SshTunnel::Setup setup;
        setup.gateway = gateway;
        setup.vncAddress = vncAddress;
        setup.runtimeFolder = runtime_;
        setup.askpassProgram = QStringLiteral(CORVISTO_ASKPASS_PATH);
        setup.configFile = config;
        setup.ask = [this](const SshQuestion& question) {
            asked_.push_back(question);
            TAskpassDialog dialog(nullptr, QStringLiteral("Lab"), QStringLiteral("gateway"),
                                  question);
            const std::size_t index = asked_.size() - 1;
            QTimer::singleShot(50, &dialog, [this, index, &dialog] {
                if (index < answers_.size())
                    answers_[index](dialog);
                else
                    dialog.reject();
            });
            dialog.exec();
            return dialog.TakeAnswer();
        };
        return std::make_unique<SshTunnel>(std::move(setup));
    }

    // Starts the tunnel and waits until it is ready or has failed; true when ready.
    static bool Open(SshTunnel& tunnel) {
        tunnel.Start();
        EXPECT_TRUE(WaitUntil([&] { return tunnel.IsReady() || tunnel.HasFailed(); }, Timeout))
            << "neither ready nor failed";
        return tunnel.IsReady();
    }

    QString VncAddress() const { return QStringLiteral("127.0.0.1:%1").arg(vnc_->Port()); }
    QString GatewayOf(const SshServer& server) const {
        return QStringLiteral("root@127.0.0.1:%1").arg(server.Port());
    }

    static void Press(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    static Answer Type(const QByteArray& secret) {
        return [secret](TAskpassDialog& dialog) {
            EXPECT_TRUE(dialog.Entry->isVisible());
            EXPECT_EQ(dialog.Entry->echoMode(), QLineEdit::Password);
            QTest::keyClicks(dialog.Entry, QString::fromUtf8(secret));
            Press(dialog.AcceptButton);
        };
    }

    QTemporaryDir dir_;
    QString runtime_;
    QString userKey_;
    QString knownHosts_;
    std::unique_ptr<XvncServer> vnc_;
    std::vector<SshQuestion> asked_;
    std::vector<Answer> answers_;
};

TEST_F(SshTunnelTest, OpensThroughTheGatewayWithTheAgentsKeyAndLeavesNothingBehind) {
    const std::unique_ptr<SshServer> gateway = Server(QStringLiteral("gateway"));
    KnowHosts(gateway->KnownHostsLine());
    SshAgent agent(dir_.path());
    ASSERT_TRUE(agent.Start());
    ASSERT_TRUE(agent.Add(userKey_));
    qputenv("SSH_AUTH_SOCK", QFile::encodeName(agent.Socket()));
    std::unique_ptr<SshTunnel> tunnel =
        Tunnel(GatewayOf(*gateway), VncAddress(), Config({}, false));
    ASSERT_TRUE(Open(*tunnel)) << tunnel->Failure().toStdString();
    qunsetenv("SSH_AUTH_SOCK");
    EXPECT_TRUE(asked_.empty()) << "the agent's key needs no question";
    EXPECT_EQ(LogIn(tunnel->SocketPath()), QSize(800, 600)) << "the Xvnc behind the gateway";
    EXPECT_TRUE(gateway->Log().contains(QStringLiteral("Accepted publickey for root")));

    const QString folder = QFileInfo(tunnel->SocketPath()).path();
    EXPECT_EQ(folder, SshTunnelRules::SocketFolder(runtime_));
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700U) << "the sockets' folder is the user's alone";
    ASSERT_EQ(::stat(QFile::encodeName(tunnel->SocketPath()).constData(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    EXPECT_EQ(status.st_mode & 0077, 0U);
    const qint64 ssh = tunnel->ProcessId();
    ASSERT_GT(ssh, 0);
    EXPECT_EQ(TcpListenersOf({ssh, QCoreApplication::applicationPid()}), QStringList())
        << "no TCP port opens on this machine for the forward";

    const QString socket = tunnel->SocketPath();
    tunnel.reset();
    EXPECT_TRUE(Gone(ssh)) << "ssh ends with its tunnel";
    EXPECT_FALSE(QFile::exists(socket));
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
              QStringList())
        << "neither the forward's socket nor the askpass channel's stays behind";
}

TEST_F(SshTunnelTest, FollowsAJumpHostFromTheConfigurationToAnAlias) {
    SshServer::Options verbose;
    verbose.logLevel = QStringLiteral("DEBUG1");
    const std::unique_ptr<SshServer> jump = Server(QStringLiteral("jump"), verbose);
    const std::unique_ptr<SshServer> gateway = Server(QStringLiteral("gateway"));
    KnowHosts(jump->KnownHostsLine() + gateway->KnownHostsLine());
    const QString config = Config(QStringLiteral("Host behind\n  HostName 127.0.0.1\n  Port %1\n"
                                                 "  ProxyJump jumphost\n"
                                                 "Host jumphost\n  HostName 127.0.0.1\n"
                                                 "  Port %2\n")
                                      .arg(gateway->Port())
                                      .arg(jump->Port()));
    std::unique_ptr<SshTunnel> tunnel = Tunnel(QStringLiteral("behind"), VncAddress(), config);
    ASSERT_TRUE(Open(*tunnel)) << tunnel->Failure().toStdString();
    EXPECT_EQ(LogIn(tunnel->SocketPath()), QSize(800, 600));
    EXPECT_TRUE(
        jump->Log().contains(QStringLiteral("target 127.0.0.1 port %1").arg(gateway->Port())))
        << "the gateway was reached through the jump host";
}

TEST_F(SshTunnelTest, AnUnknownHostKeyIsShownWithItsFingerprintAndKeptOnlyWhenAccepted) {
    const std::unique_ptr<SshServer> gateway = Server(QStringLiteral("gateway"));
    KnowHosts({});
    QProcess fingerprint;
    fingerprint.start(QStringLiteral("ssh-keygen"),
                      {QStringLiteral("-l"), QStringLiteral("-f"),
                       dir_.filePath(QStringLiteral("gateway-hostkey.pub"))});
    ASSERT_TRUE(fingerprint.waitForFinished(10000));
    const QString sha256 =
        QString::fromLatin1(fingerprint.readAllStandardOutput()).section(u' ', 1, 1);
    ASSERT_TRUE(sha256.startsWith(QStringLiteral("SHA256:")));

    // Refused: ssh goes no further, and nothing is kept.
    answers_ = {[&](TAskpassDialog& dialog) {
        EXPECT_FALSE(dialog.Entry->isVisible()) << "a question, not a secret";
        EXPECT_TRUE(dialog.RefuseButton->isDefault()) << "a stray Enter lets no key in";
        Press(dialog.RefuseButton);
    }};
    std::unique_ptr<SshTunnel> refused = Tunnel(GatewayOf(*gateway), VncAddress(), Config());
    EXPECT_FALSE(Open(*refused));
    ASSERT_EQ(asked_.size(), 1U);
    EXPECT_EQ(asked_[0].kind, SshQuestion::Kind::HostKey);
    EXPECT_TRUE(asked_[0].prompt.contains(sha256)) << asked_[0].prompt.toStdString();
    EXPECT_EQ(refused->Failure(), QStringLiteral("Host key verification failed."));
    EXPECT_EQ(QFileInfo(knownHosts_).size(), 0);

    // Accepted: kept in known_hosts as ssh keeps it, and not asked again.
    asked_.clear();
    answers_ = {[&](TAskpassDialog& dialog) {
        EXPECT_TRUE(dialog.Prompt->text().contains(sha256));
        Press(dialog.AcceptButton);
    }};
    std::unique_ptr<SshTunnel> accepted = Tunnel(GatewayOf(*gateway), VncAddress(), Config());
    ASSERT_TRUE(Open(*accepted)) << accepted->Failure().toStdString();
    EXPECT_EQ(asked_.size(), 1U);
    EXPECT_EQ(LogIn(accepted->SocketPath()), QSize(800, 600));
    EXPECT_GT(QFileInfo(knownHosts_).size(), 0);
    accepted.reset();

    asked_.clear();
    std::unique_ptr<SshTunnel> again = Tunnel(GatewayOf(*gateway), VncAddress(), Config());
    ASSERT_TRUE(Open(*again)) << again->Failure().toStdString();
    EXPECT_TRUE(asked_.empty());
}

TEST_F(SshTunnelTest, AChangedHostKeyIsRefusedWithSshsWarningAndNoQuestion) {
    const std::unique_ptr<SshServer> gateway = Server(QStringLiteral("gateway"));
    KnowHosts(gateway->KnownHostsLine());
    ASSERT_TRUE(gateway->ChangeHostKey());
    ASSERT_TRUE(gateway->Start()) << gateway->Errors().toStdString();
    answers_ = {[](TAskpassDialog& dialog) { Press(dialog.AcceptButton); }};
    std::unique_ptr<SshTunnel> tunnel = Tunnel(GatewayOf(*gateway), VncAddress(), Config());
    EXPECT_FALSE(Open(*tunnel));
    EXPECT_TRUE(asked_.empty()) << "there is no way past a changed key from here";
    EXPECT_TRUE(tunnel->Failure().startsWith(
        QStringLiteral("WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!")))
        << tunnel->Failure().toStdString();
    EXPECT_TRUE(tunnel->Failure().endsWith(QStringLiteral("Host key verification failed.")));
}

TEST_F(SshTunnelTest, APasswordIsAskedInOurDialogAndAWrongOneRefused) {
    SshServer::Options passwords;
    passwords.rootPassword = "gate pass";
    const std::unique_ptr<SshServer> gateway = Server(QStringLiteral("gateway"), passwords);
    KnowHosts(gateway->KnownHostsLine());
    const QString config = Config(QStringLiteral("Host *\n  PubkeyAuthentication no\n"), false);

    answers_ = {Type("gate pass")};
    std::unique_ptr<SshTunnel> tunnel = Tunnel(GatewayOf(*gateway), VncAddress(), config);
    ASSERT_TRUE(Open(*tunnel)) << tunnel->Failure().toStdString();
    ASSERT_EQ(asked_.size(), 1U);
    EXPECT_EQ(asked_[0].kind, SshQuestion::Kind::Secret);
    EXPECT_EQ(asked_[0].prompt, QStringLiteral("root@127.0.0.1's password:"));
    EXPECT_EQ(LogIn(tunnel->SocketPath()), QSize(800, 600));
    EXPECT_TRUE(gateway->Log().contains(QStringLiteral("Accepted password for root")));
    tunnel.reset();

    asked_.clear();
    answers_ = {Type("wrong"), Type("still wrong")};
    std::unique_ptr<SshTunnel> wrong = Tunnel(GatewayOf(*gateway), VncAddress(), config);
    EXPECT_FALSE(Open(*wrong));
    EXPECT_EQ(asked_.size(), 2U) << "as often as ssh asks";
    EXPECT_TRUE(wrong->Failure().contains(QStringLiteral("Permission denied")))
        << wrong->Failure().toStdString();
}

TEST_F(SshTunnelTest, AVncAddressTheGatewayCannotReachFailsWithSshsWord) {
    const std::unique_ptr<SshServer> gateway = Server(QStringLiteral("gateway"));
    KnowHosts(gateway->KnownHostsLine());
    // A port nobody listens at, on the gateway's side.
    const QString nowhere = QStringLiteral("127.0.0.1:%1").arg(LoopbackSocket::FreeTcpPort());
    std::unique_ptr<SshTunnel> tunnel = Tunnel(GatewayOf(*gateway), nowhere, Config());
    ASSERT_TRUE(Open(*tunnel)) << "the forward is set up before anything goes through it";
    int failures = 0;
    QObject::connect(tunnel.get(), &SshTunnel::Failed, [&] { ++failures; });
    EXPECT_EQ(LogIn(tunnel->SocketPath()), QSize());
    ASSERT_TRUE(WaitUntil([&] { return failures == 1; }, Timeout));
    EXPECT_TRUE(tunnel->Failure().contains(QStringLiteral("open failed: connect failed")))
        << tunnel->Failure().toStdString();
    EXPECT_FALSE(tunnel->HasFailed()) << "the tunnel itself stands";
    EXPECT_EQ(LogIn(tunnel->SocketPath()), QSize());
    EXPECT_TRUE(WaitUntil([&] { return failures == 2; }, Timeout)) << "each time it is said";
}

TEST_F(SshTunnelTest, AServerOnAUnixSocketOfTheGatewayIsReachedToo) {
    const QString serverSocket = dir_.filePath(QStringLiteral("vnc.sock"));
    XvncServer onSocket(dir_.path(), QByteArray("unused"), QStringLiteral("None"),
                        {QStringLiteral("-rfbunixpath"), serverSocket});
    ASSERT_TRUE(onSocket.Start()) << onSocket.Errors().toStdString();
    const std::unique_ptr<SshServer> gateway = Server(QStringLiteral("gateway"));
    KnowHosts(gateway->KnownHostsLine());
    std::unique_ptr<SshTunnel> tunnel = Tunnel(GatewayOf(*gateway), serverSocket, Config());
    ASSERT_TRUE(Open(*tunnel)) << tunnel->Failure().toStdString();
    EXPECT_EQ(LogIn(tunnel->SocketPath()), QSize(800, 600));
}

TEST_F(SshTunnelTest, AGatewayThatDoesNotAnswerFailsWithSshsWord) {
    KnowHosts({});
    const QString closed = QStringLiteral("127.0.0.1:%1").arg(LoopbackSocket::FreeTcpPort());
    std::unique_ptr<SshTunnel> tunnel = Tunnel(closed, VncAddress(), Config());
    EXPECT_FALSE(Open(*tunnel));
    EXPECT_TRUE(tunnel->Failure().contains(QStringLiteral("Connection refused")))
        << tunnel->Failure().toStdString();
}

TEST_F(SshTunnelTest, SshEndsWithAManagerThatIsKilled) {
    const std::unique_ptr<SshServer> gateway = Server(QStringLiteral("gateway"));
    KnowHosts(gateway->KnownHostsLine());
    QProcess holder;
    holder.start(QStringLiteral(CORVISTO_TUNNEL_HOLDER_PATH),
                 {GatewayOf(*gateway), VncAddress(), runtime_, Config()});
    ASSERT_TRUE(holder.waitForStarted(5000));
    ASSERT_TRUE(WaitUntil([&] { return holder.canReadLine(); }, Timeout))
        << holder.readAllStandardError().toStdString();
    const qint64 ssh = holder.readLine().split(' ').value(0).trimmed().toLongLong();
    ASSERT_GT(ssh, 0) << "the holder's tunnel was not ready";
    EXPECT_FALSE(Gone(ssh));
    ::kill(static_cast<pid_t>(holder.processId()), SIGKILL);
    ASSERT_TRUE(holder.waitForFinished(5000));
    EXPECT_TRUE(WaitUntil([&] { return Gone(ssh); }, 10s)) << "ssh outlived the manager";
}

} // namespace
