// The manager opening sessions through an SSH gateway: Debian's sshd in front of an Xvnc that
// listens on the loopback interface only, the real viewer connecting to the tunnel's socket, and
// ssh's own words in the tab when the tunnel fails.
#include "ConnectionRule.h"
#include "LoopbackSocket.h"
#include "MyPanel.h"
#include "RemoteScreen.h"
#include "SessionConnection.h"
#include "SessionTab.h"
#include "SettingsManager.h"
#include "SshServer.h"
#include "SshTunnel.h"
#include "TAskpassDialog.h"
#include "TMainForm.h"
#include "TabSheetList.h"
#include "TfraTopPanel.h"
#include "ViewerOnPath.h"
#include "WaitUntil.h"
#include "X11Probe.h"
#include "XvncServer.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <csignal>
#include <memory>

namespace {

using namespace std::chrono_literals;

constexpr auto Timeout = 20s;
constexpr quint32 Blue = 0x0000c0;
const QByteArray Password = "Pa55 word";

bool Gone(qint64 pid) {
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

class ManagerTunnelTest : public ViewerOnPath {
protected:
    void SetUp() override {
        ViewerOnPath::SetUp();
        vnc_ = std::make_unique<XvncServer>(PathOf(u""_qs), Password);
        ASSERT_TRUE(vnc_->Start()) << vnc_->Errors().toStdString();
        remote_ = std::make_unique<RemoteScreen>(vnc_->Display(), Blue);
        ASSERT_TRUE(remote_->Ready());
        qputenv("HOME", QFile::encodeName(PathOf(u"home"_qs)));
        InstallViewer("exec \"" VNCVIEWER_PATH "\" \"$@\"\n");
        // Found along PATH, as an installation's private folder is not there.
        WriteProgram(QDir(PathFolder()).filePath(u"corvisto-askpass"_qs),
                     "#!/bin/sh\nexec \"" CORVISTO_ASKPASS_PATH "\" \"$@\"\n");
        const QString key = PathOf(u"user-key"_qs);
        ASSERT_TRUE(SshServer::MakeKey(key));
        gateway_ = std::make_unique<SshServer>(PathOf(u""_qs), u"gateway"_qs, SshServer::Options{});
        gateway_->Authorize(key + u".pub"_qs);
        ASSERT_TRUE(gateway_->Start()) << gateway_->Errors().toStdString();
        knownHosts_ = PathOf(u"known_hosts"_qs);
        WriteBytes(knownHosts_, gateway_->KnownHostsLine().toUtf8());
        const QString config = PathOf(u"ssh_config"_qs);
        WriteBytes(config, QStringLiteral("Host *\n  UserKnownHostsFile %1\n"
                                          "  GlobalKnownHostsFile /dev/null\n  CheckHostIP no\n"
                                          "  IdentityFile %2\n  IdentitiesOnly yes\n")
                               .arg(knownHosts_, key)
                               .toUtf8());
        qputenv("CORVISTO_SSH_CONFIG", QFile::encodeName(config));
        SettingsManager::SetDefaultFileName(PathOf(u"corvisto-manager.INI"_qs));
    }
    void TearDown() override {
        form_.reset();
        qunsetenv("CORVISTO_SSH_CONFIG");
        SettingsManager::SetDefaultFileName({});
        qputenv("HOME", savedHome_);
        ViewerOnPath::TearDown();
    }

    // Opens a session through the gateway to host, read on the gateway's side, and waits for its
    // tab.
    SessionTab* Open(const QString& name, const QString& host) {
        SettingsManager settings;
        settings.Session().host = host;
        settings.Session().password = QString::fromUtf8(Password);
        settings.Session().throughSsh = true;
        settings.Session().sshGateway = QStringLiteral("root@127.0.0.1:%1").arg(gateway_->Port());
        settings.WriteSession(name, {});
        if (!form_) {
            form_ = std::make_unique<TMainForm>();
            form_->resize(1000, 700);
            form_->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
        }
        form_->OpenSession(name);
        form_->OpenSession(name);
        EXPECT_TRUE(WaitUntil([&] { return TabSheetList::Instance().Exists(name); }, Timeout));
        return TabSheetList::Instance().Get(name);
    }

    static QString Ended(const SessionTab* tab) {
        const auto* label = tab->HostPanel->findChild<QLabel*>(u"lblViewerEnded"_qs);
        return label != nullptr && label->isVisible() ? label->text() : QString();
    }
    static qint64 SshOf(const SessionTab* tab) {
        const auto* tunnel = tab->findChild<SshTunnel*>();
        return tunnel != nullptr ? tunnel->ProcessId() : 0;
    }

    std::unique_ptr<XvncServer> vnc_;
    std::unique_ptr<RemoteScreen> remote_;
    std::unique_ptr<SshServer> gateway_;
    std::unique_ptr<TMainForm> form_;
    QString knownHosts_;
    X11Probe probe_;
    const QByteArray savedHome_ = qgetenv("HOME");
};

TEST_F(ManagerTunnelTest, ASessionBehindTheGatewayShowsItsPictureAndItsSshEndsWithTheTab) {
    SessionTab* tab = Open(u"Behind"_qs, QStringLiteral("127.0.0.1:%1").arg(vnc_->Port()));
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(form_->findChildren<SessionTab*>().size(), 1) << "two clicks, one tab";
    EXPECT_TRUE(
        WaitUntil([&] { return tab->Captured() && tab->HostPanel->AspectRatio == 1.33; }, Timeout));
    EXPECT_TRUE(WaitUntil(
        [&] {
            return probe_.PixelAt(tab->Window, tab->FitWidth / 2, tab->FitHeight / 2) ==
                   qRgb(0, 0, 0xc0);
        },
        Timeout))
        << "the remote picture came through the tunnel";
    const qint64 ssh = SshOf(tab);
    ASSERT_GT(ssh, 0);
    const pid_t viewer = WaitForViewer();
    QProcess ss;
    ss.start(u"ss"_qs, {u"-ltnpH"_qs});
    ASSERT_TRUE(ss.waitForFinished(10000));
    const QString listening = QString::fromLocal8Bit(ss.readAllStandardOutput());
    for (const qint64 pid : {ssh, qint64(viewer), QCoreApplication::applicationPid()})
        EXPECT_FALSE(listening.contains(QStringLiteral("pid=%1,").arg(pid)))
            << "process " << pid << " listens on TCP:\n"
            << listening.toStdString();

    tab->Toolbar->findChild<QToolButton*>(u"Close"_qs)->click();
    EXPECT_TRUE(WaitUntil([&] { return Gone(ssh); }, Timeout)) << "ssh ends with the tab";

    // And with the manager, tab open or not.
    SessionTab* again = Open(u"Again"_qs, QStringLiteral("127.0.0.1:%1").arg(vnc_->Port()));
    ASSERT_NE(again, nullptr);
    const qint64 secondSsh = SshOf(again);
    ASSERT_GT(secondSsh, 0);
    form_->close();
    form_.reset();
    EXPECT_TRUE(WaitUntil([&] { return Gone(secondSsh); }, Timeout));
}

TEST_F(ManagerTunnelTest, ATunnelThatDropsIsBuiltAgainAndTheSameViewerConnectsThrough) {
    SessionTab* tab = Open(u"Dropping"_qs, QStringLiteral("127.0.0.1:%1").arg(vnc_->Port()));
    ASSERT_NE(tab, nullptr);
    const auto connected = [&] {
        return tab->Connection->Phase() == ConnectionRule::Phase::Connected;
    };
    ASSERT_TRUE(WaitUntil(connected, Timeout));
    const qint64 first = SshOf(tab);
    ASSERT_GT(first, 0);
    ::kill(static_cast<pid_t>(first), SIGKILL);
    EXPECT_TRUE(
        WaitUntil([&] { return Ended(tab).contains(u"ssh was ended by a signal"_qs); }, Timeout))
        << "the tab says what dropped: " << Ended(tab).toStdString();
    EXPECT_TRUE(WaitUntil([&] { return SshOf(tab) > 0 && SshOf(tab) != first; }, Timeout))
        << "the tunnel is built again";
    EXPECT_TRUE(WaitUntil(connected, 40s)) << Ended(tab).toStdString();
    EXPECT_EQ(ViewersStarted(), 1) << "the same viewer connects again";
    EXPECT_TRUE(WaitUntil(
        [&] {
            return probe_.PixelAt(tab->Window, tab->FitWidth / 2, tab->FitHeight / 2) ==
                   qRgb(0, 0, 0xc0);
        },
        Timeout));
}

TEST_F(ManagerTunnelTest, AnAddressTheGatewayCannotReachShowsSshsLineWithReconnectAndClose) {
    const QString nowhere = QStringLiteral("127.0.0.1:%1").arg(LoopbackSocket::FreeTcpPort());
    SessionTab* tab = Open(u"Nowhere"_qs, nowhere);
    ASSERT_NE(tab, nullptr);
    EXPECT_TRUE(
        WaitUntil([&] { return Ended(tab).contains(u"open failed: connect failed"_qs); }, Timeout))
        << Ended(tab).toStdString();
    EXPECT_NE(tab->HostPanel->findChild<QPushButton*>(u"btnReconnect"_qs), nullptr);
    EXPECT_NE(tab->HostPanel->findChild<QPushButton*>(u"btnClose"_qs), nullptr);
}

TEST_F(ManagerTunnelTest, AHostKeyRefusedInTheDialogIsSaidInTheTab) {
    WriteBytes(knownHosts_, {});
    // The question comes while the tunnel is built, in the manager's own dialog.
    QString asked;
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<TAskpassDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr)
            return;
        answer.stop();
        asked = dialog->Prompt->text();
        QTest::mouseClick(dialog->RefuseButton, Qt::LeftButton);
    });
    answer.start();
    SessionTab* tab = Open(u"Unknown key"_qs, QStringLiteral("127.0.0.1:%1").arg(vnc_->Port()));
    ASSERT_NE(tab, nullptr);
    EXPECT_TRUE(asked.contains(u"SHA256:"_qs)) << asked.toStdString();
    EXPECT_TRUE(WaitUntil([&] { return !Ended(tab).isEmpty(); }, Timeout));
    EXPECT_EQ(Ended(tab), u"Host key verification failed."_qs);
    EXPECT_EQ(ViewersStarted(), 0) << "no viewer starts without its tunnel";
}

} // namespace
