// A server with an X.509 certificate (TigerVNC's Xvnc, X509Vnc) against the viewer's connection:
// trusted through the anchors it is given, shown once when it is not, kept when the user says so,
// and refused when it is no longer the one kept.
#include "RecordedConnection.h"
#include "ServerCertificates.h"
#include "WaitUntil.h"
#include "X11Probe.h"
#include "XvncServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using State = VncConnection::State;
using Answer = CertificateTrust::Answer;

const QByteArray Password = "x509pass";

class CertificateTrustTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const QString missing = XvncServer::MissingTool(); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString() << " is not installed";
        if (const QString missing = ServerCertificates::MissingTool(); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString() << " is not installed";
        ASSERT_TRUE(folder_.isValid());
        certificates_ = std::make_unique<ServerCertificates>(folder_.path());
        ASSERT_TRUE(certificates_->Valid());
    }

    QString Path(const QString& name) const { return folder_.filePath(name); }

    QString MakeServerCertificate(const QString& name) { return certificates_->Issue(name); }

    void StartServer(const QString& name) {
        server_.reset();
        server_ = std::make_unique<XvncServer>(folder_.path(), Password, QStringLiteral("X509Vnc"),
                                               certificates_->XvncArguments(name));
        ASSERT_TRUE(server_->Start()) << server_->Errors().toStdString();
    }

    // Connects with the anchors given, answering every question with answer; the final state.
    State Connect(const QString& anchors, Answer answer) {
        VncConnection::Settings settings;
        settings.host = QStringLiteral("127.0.0.1");
        settings.port = server_->Port();
        settings.password = QString::fromLatin1(Password);
        settings.trustFile = anchors;
        settings.knownHostsFile = KnownHosts();
        settings.askTrust = [this, answer](const CertificateTrust::Certificate& certificate) {
            asked_.append(certificate);
            return answer;
        };
        connection_ = std::make_unique<RecordedConnection>(settings);
        for (const State state : {State::Connected, State::Failed, State::CertificateRefused,
                                  State::AuthenticationFailed}) {
            if (connection_->States().contains(state))
                return state;
        }
        EXPECT_TRUE(
            WaitUntil([&] { return connection_->States().size() > 1; }, std::chrono::seconds(15)));
        return connection_->States().constLast();
    }

    QString KnownHosts() const { return Path(QStringLiteral("state/x509_known_hosts")); }
    QString SystemAnchors() const { return VncConnection::Settings().trustFile; }

    QTemporaryDir folder_;
    std::unique_ptr<ServerCertificates> certificates_;
    std::unique_ptr<XvncServer> server_;
    std::unique_ptr<RecordedConnection> connection_;
    QList<CertificateTrust::Certificate> asked_;
};

TEST_F(CertificateTrustTest, ACertificateSignedByTheGivenAnchorsConnectsWithoutAQuestion) {
    MakeServerCertificate(QStringLiteral("server"));
    StartServer(QStringLiteral("server"));
    EXPECT_EQ(Connect(certificates_->Authority(), Answer::Cancel), State::Connected)
        << connection_->DetailOf(State::Failed).toStdString();
    EXPECT_TRUE(asked_.isEmpty());
    EXPECT_FALSE(QFile::exists(KnownHosts()));
}

TEST_F(CertificateTrustTest, AnUntrustedCertificateIsShownOnceAndConnectsAsTheUserSays) {
    const QString fingerprint = MakeServerCertificate(QStringLiteral("server"));
    StartServer(QStringLiteral("server"));

    EXPECT_EQ(Connect(SystemAnchors(), Answer::Cancel), State::CertificateRefused);
    EXPECT_TRUE(
        connection_->DetailOf(State::CertificateRefused).contains(QLatin1String("not trusted")))
        << connection_->DetailOf(State::CertificateRefused).toStdString();
    ASSERT_EQ(asked_.size(), 1);
    const CertificateTrust::Certificate& shown = asked_.first();
    EXPECT_EQ(shown.host, QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(shown.subject.contains(QLatin1String("CN=127.0.0.1")))
        << shown.subject.toStdString();
    EXPECT_TRUE(shown.issuer.contains(QLatin1String("CN=Corvisto Test CA")));
    EXPECT_EQ(shown.sha256, fingerprint);
    EXPECT_LT(shown.validFrom, shown.validUntil);

    asked_.clear();
    EXPECT_EQ(Connect(SystemAnchors(), Answer::ConnectOnce), State::Connected);
    EXPECT_EQ(asked_.size(), 1);
    EXPECT_FALSE(QFile::exists(KnownHosts())) << "connecting once keeps nothing";

    asked_.clear();
    EXPECT_EQ(Connect(SystemAnchors(), Answer::AlwaysTrust), State::Connected);
    EXPECT_EQ(asked_.size(), 1);
    ASSERT_TRUE(QFile::exists(KnownHosts()));
    struct stat kept {};
    ASSERT_EQ(::stat(QFile::encodeName(KnownHosts()).constData(), &kept), 0);
    EXPECT_EQ(kept.st_mode & 0777, 0600u);

    asked_.clear();
    EXPECT_EQ(Connect(SystemAnchors(), Answer::Cancel), State::Connected);
    EXPECT_TRUE(asked_.isEmpty()) << "a kept certificate is not asked about again";
}

TEST_F(CertificateTrustTest, ACertificateThatDiffersFromTheKeptOneIsRefusedWithoutAQuestion) {
    MakeServerCertificate(QStringLiteral("first"));
    StartServer(QStringLiteral("first"));
    ASSERT_EQ(Connect(SystemAnchors(), Answer::AlwaysTrust), State::Connected);

    MakeServerCertificate(QStringLiteral("second"));
    StartServer(QStringLiteral("second"));
    asked_.clear();
    EXPECT_EQ(Connect(SystemAnchors(), Answer::AlwaysTrust), State::CertificateRefused);
    EXPECT_TRUE(asked_.isEmpty());
    const QString reason = connection_->DetailOf(State::CertificateRefused);
    EXPECT_TRUE(reason.contains(QLatin1String("not the one kept")) && reason.contains(KnownHosts()))
        << reason.toStdString();
}

// Whoever can write the known-hosts file decides which certificates the viewer accepts without a
// question: a file that is a link, another user's or writable by others is not used, and the
// folder it is kept in is the user's alone whatever the umask.
TEST_F(CertificateTrustTest, AKnownHostsFileOthersCouldChangeIsRefusedNamingIt) {
    MakeServerCertificate(QStringLiteral("server"));
    StartServer(QStringLiteral("server"));
    const mode_t umask = ::umask(002);
    EXPECT_EQ(Connect(SystemAnchors(), Answer::AlwaysTrust), State::Connected);
    ::umask(umask);
    struct stat folder {};
    ASSERT_EQ(::stat(QFile::encodeName(Path(QStringLiteral("state"))).constData(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    const QByteArray kept = [&] {
        QFile file(KnownHosts());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }();
    ASSERT_FALSE(kept.isEmpty());
    const QByteArray path = QFile::encodeName(KnownHosts());
    const QString elsewhere = Path(QStringLiteral("elsewhere"));

    const struct {
        const char* why;
        std::function<void()> make;
    } rows[] = {
        {"a file that other users can write, holding the server's line (as if they added it)",
         [&] { ::chmod(path.constData(), 0666); }},
        {"a file of another user holding the server's line",
         [&] { ASSERT_EQ(::chown(path.constData(), 65534, 65534), 0); }},
        {"a symbolic link to an empty file elsewhere",
         [&] {
             QFile::remove(KnownHosts());
             QFile(elsewhere).open(QIODevice::WriteOnly);
             ASSERT_TRUE(QFile::link(elsewhere, KnownHosts()));
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        QFile::remove(KnownHosts());
        QFile file(KnownHosts());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kept);
        file.close();
        ::chmod(path.constData(), 0600);
        row.make();
        const QByteArray before = [&] {
            QFile f(KnownHosts());
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        asked_.clear();
        EXPECT_EQ(Connect(SystemAnchors(), Answer::AlwaysTrust), State::CertificateRefused);
        EXPECT_TRUE(asked_.isEmpty());
        const QString reason = connection_->DetailOf(State::CertificateRefused);
        EXPECT_TRUE(reason.contains(KnownHosts())) << reason.toStdString();
        QFile after(KnownHosts());
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        EXPECT_EQ(after.readAll(), before) << "nothing was added";
    }
}

// The viewer program asks through its dialog program, whose window a user answers.
class ViewerCertificateTest : public CertificateTrustTest {
protected:
    void SetUp() override {
        CertificateTrustTest::SetUp();
        if (IsSkipped())
            return;
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "xdotool is not installed: the question cannot be answered";
        MakeServerCertificate(QStringLiteral("server"));
        StartServer(QStringLiteral("server"));
    }

    // A viewer of the certificate's host, which only the system's anchors, none of them the
    // test's, may vouch for; the destructor kills one that still runs.
    std::unique_ptr<QProcess> StartViewer() {
        auto viewer = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("CORVISTO_VIEWER_CA_FILE"));
        environment.insert(QStringLiteral("HOME"), folder_.path());
        environment.insert(QStringLiteral("XDG_STATE_HOME"), Path(QStringLiteral("state")));
        viewer->setProcessEnvironment(environment);
        viewer->start(QStringLiteral(VNCVIEWER_PATH),
                      {QStringLiteral("127.0.0.1:%1").arg(server_->Port()),
                       QStringLiteral("-password"), QString::fromLatin1(Password)});
        return viewer;
    }

    NativeWindow AwaitQuestion() {
        NativeWindow window = 0;
        WaitUntil(
            [&] {
                window = probe_.FindByTitle(QStringLiteral("Certificate not trusted"));
                return window != 0 && probe_.IsViewable(window);
            },
            std::chrono::seconds(15));
        return window;
    }

    // From the default button, Cancel, the keyboard reaches "Always trust", then "Connect once".
    static bool ChooseConnectOnce(NativeWindow question) {
        return QProcess::execute(QStringLiteral("xdotool"),
                                 {"windowfocus", "--sync", QString::number(question)}) == 0 &&
               QProcess::execute(QStringLiteral("xdotool"), {"key", "Tab", "Tab", "space"}) == 0;
    }

    static bool WaitForOutput(QProcess& viewer, QByteArray& output, const QByteArray& part) {
        return WaitUntil(
            [&] {
                output += viewer.readAllStandardOutput() + viewer.readAllStandardError();
                return output.contains(part);
            },
            std::chrono::seconds(15));
    }

    X11Probe probe_;
};

TEST_F(ViewerCertificateTest, TheAnswerGivenInTheDialogProgramIsTheViewers) {
    const std::unique_ptr<QProcess> viewer = StartViewer();
    const NativeWindow question = AwaitQuestion();
    ASSERT_NE(question, 0u);
    ASSERT_TRUE(ChooseConnectOnce(question));
    QByteArray output;
    EXPECT_TRUE(WaitForOutput(*viewer, output, "Connected to")) << output.toStdString();
    EXPECT_FALSE(QFile::exists(KnownHosts())) << "connecting once keeps nothing";
}

TEST_F(ViewerCertificateTest, ADialogProgramThatDiesIsARefusalTheViewerSaysAloud) {
    const std::unique_ptr<QProcess> viewer = StartViewer();
    const NativeWindow question = AwaitQuestion();
    ASSERT_NE(question, 0u);
    const auto pid = probe_.Property(question, "_NET_WM_PID");
    ASSERT_TRUE(pid && !pid->empty());
    ASSERT_EQ(::kill(static_cast<pid_t>(pid->front()), SIGKILL), 0);
    QByteArray output;
    EXPECT_TRUE(WaitForOutput(*viewer, output, "ended without an answer")) << output.toStdString();
    EXPECT_TRUE(WaitForOutput(*viewer, output, "it was not accepted")) << output.toStdString();
    EXPECT_FALSE(output.contains("Connected to"));
    EXPECT_FALSE(QFile::exists(KnownHosts()));
}

TEST_F(ViewerCertificateTest, TheQuestionTakesTheKeyboardAndEscapeRefuses) {
    const std::unique_ptr<QProcess> viewer = StartViewer();
    const NativeWindow question = AwaitQuestion();
    ASSERT_NE(question, 0u);
    EXPECT_TRUE(WaitUntil([&] { return probe_.InputFocus() == question; }, std::chrono::seconds(5)))
        << "the keys go to " << probe_.InputFocus() << ", not to the question " << question;
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {"key", "Escape"}), 0);
    QByteArray output;
    EXPECT_TRUE(WaitForOutput(*viewer, output, "it was not accepted")) << output.toStdString();
    EXPECT_FALSE(output.contains("Connected to"));
}

// A person may read the question for as long as they like: no time limit runs meanwhile. The one
// test that waits this long.
TEST_F(ViewerCertificateTest, ConnectOnceGivenFortySecondsAfterTheQuestionAppearedConnects) {
    const std::unique_ptr<QProcess> viewer = StartViewer();
    const NativeWindow question = AwaitQuestion();
    ASSERT_NE(question, 0u);
    WaitUntil([] { return false; }, std::chrono::seconds(40));
    ASSERT_TRUE(ChooseConnectOnce(question));
    QByteArray output;
    EXPECT_TRUE(WaitForOutput(*viewer, output, "Connected to")) << output.toStdString();
    EXPECT_FALSE(output.contains("within 30 s")) << output.toStdString();
}

} // namespace
