// The manager started for a vnc:// link or a .vnc file, as the desktop starts it: alone, and
// again while it runs (the later start hands the session over and ends), and through xdg-open
// with the desktop entry installed for the user.
#include "ViewerOnPath.h"
#include "WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <memory>

namespace {

using namespace std::chrono_literals;

class LaunchTest : public ViewerOnPath {
protected:
    void SetUp() override {
        ViewerOnPath::SetUp();
        ASSERT_TRUE(QDir().mkpath(PathOf(u"bin"_qs)));
        ASSERT_TRUE(QFile::copy(QStringLiteral(CORVISTO_MANAGER_PATH), Manager()));
        // One line per viewer: its arguments, then what its password pipe held.
        InstallViewer("echo \"$*\" >> \"" + QFile::encodeName(PathOf(u"args"_qs)) +
                      "\"\nhead -c 65536 | od -An -c | tr -d ' \\n' >> \"" +
                      QFile::encodeName(PathOf(u"pipes"_qs)) + "\"\necho >> \"" +
                      QFile::encodeName(PathOf(u"pipes"_qs)) +
                      "\"\nexec \"" CORVISTO_FAKE_VIEWER_PATH "\" \"$@\"\n");
    }
    void TearDown() override {
        if (running_) {
            running_->terminate();
            if (!running_->waitForFinished(10000))
                running_->kill();
            running_->waitForFinished();
        }
        ViewerOnPath::TearDown();
    }

    // A copy of its own keeps the manager's settings file in the test's folder.
    QString Manager() const { return PathOf(u"bin/corvisto-manager"_qs); }

    QStringList Lines(const char* file) const {
        return QString::fromUtf8(ReadBytes(PathOf(QString::fromLatin1(file))))
            .split(u'\n', Qt::SkipEmptyParts);
    }
    // Waits for the viewer of the n-th session opened (from 1) and gives its arguments.
    QString AwaitViewer(int n) {
        EXPECT_TRUE(WaitUntil([&] { return Lines("pipes").size() >= n; }, 20s))
            << "viewer " << n << " did not start; manager said: "
            << (running_ ? running_->readAllStandardError().toStdString() : std::string());
        return Lines("args").value(n - 1);
    }

    std::unique_ptr<QProcess> Start(const QStringList& arguments) {
        auto process = std::make_unique<QProcess>();
        process->setWorkingDirectory(PathOf({}));
        process->start(Manager(), arguments);
        EXPECT_TRUE(process->waitForStarted());
        return process;
    }
    // A later start: hands over and ends at once, saying nothing.
    void HandOver(const QStringList& arguments) {
        const std::unique_ptr<QProcess> later = Start(arguments);
        ASSERT_TRUE(later->waitForFinished(15000));
        EXPECT_EQ(later->exitCode(), 0);
        EXPECT_EQ(later->readAllStandardError(), QByteArray());
    }

    std::unique_ptr<QProcess> running_;
};

TEST_F(LaunchTest, LinksAndFilesOpenTheirSessionAloneAndInTheRunningManager) {
    // Alone: the manager starts with the session open.
    running_ = Start({u"vnc://127.0.0.1:5901"_qs});
    QString viewer = AwaitViewer(1);
    EXPECT_TRUE(viewer.endsWith(u"-- 127.0.0.1:5901"_qs)) << viewer.toStdString();
    EXPECT_EQ(Lines("pipes").value(0), u"\\n"_qs) << "no password";

    // A file, named relative to where the later start runs: its password reaches the pipe alone.
    QProcess vncpasswd;
    vncpasswd.start(u"vncpasswd"_qs, {u"-f"_qs});
    vncpasswd.write("s3cret\n");
    vncpasswd.closeWriteChannel();
    ASSERT_TRUE(vncpasswd.waitForFinished());
    WriteBytes(PathOf(u"Desk.vnc"_qs), "[Connection]\nHost=127.0.0.1:3\nUserName=admin\nPassword=" +
                                           vncpasswd.readAllStandardOutput().toHex() + "\n");
    HandOver({u"Desk.vnc"_qs});
    viewer = AwaitViewer(2);
    EXPECT_TRUE(viewer.contains(u"-user admin"_qs)) << viewer.toStdString();
    EXPECT_TRUE(viewer.endsWith(u"-- 127.0.0.1:5903"_qs)) << viewer.toStdString();
    EXPECT_EQ(Lines("pipes").value(1), u"s3cret\\n"_qs);
    EXPECT_FALSE(Lines("args").join(u' ').contains(u"s3cret"_qs));

    // A link's password is dropped unread.
    HandOver({u"vnc://admin:hunter2@[::1]:5904"_qs});
    viewer = AwaitViewer(3);
    EXPECT_TRUE(viewer.endsWith(u"-- [::1]:5904"_qs)) << viewer.toStdString();
    EXPECT_FALSE(viewer.contains(u"hunter2"_qs));
    EXPECT_EQ(Lines("pipes").value(2), u"\\n"_qs);
    EXPECT_FALSE(running_->readAllStandardError().contains("hunter2"));

    // What is neither is refused without being repeated, also by a later start.
    const std::unique_ptr<QProcess> wrong = Start({u"no-such-file.vnc"_qs});
    ASSERT_TRUE(wrong->waitForFinished(15000));
    EXPECT_EQ(wrong->exitCode(), 2);
    EXPECT_FALSE(wrong->readAllStandardError().contains("no-such-file"));
}

TEST_F(LaunchTest, XdgOpenHandsAVncLinkToTheInstalledDesktopEntry) {
    running_ = Start({});
    // The desktop entry as the package installs it, for this user alone; it runs the manager
    // found on PATH.
    const QString applications = PathOf(u"share/applications"_qs);
    ASSERT_TRUE(QDir().mkpath(applications));
    ASSERT_TRUE(QFile::copy(QStringLiteral(CORVISTO_DESKTOP_ENTRY),
                            applications + u"/org.corvisto.Manager.desktop"_qs));
    ASSERT_EQ(QProcess::execute(u"update-desktop-database"_qs, {applications}), 0);
    QProcessEnvironment environment;
    for (const char* kept : {"DISPLAY", "XDG_RUNTIME_DIR", "QT_QPA_PLATFORM", "LANG"})
        if (qEnvironmentVariableIsSet(kept))
            environment.insert(QString::fromLatin1(kept), qEnvironmentVariable(kept));
    environment.insert(u"HOME"_qs, PathOf(u"home"_qs));
    environment.insert(u"XDG_DATA_HOME"_qs, PathOf(u"share"_qs));
    environment.insert(u"XDG_DATA_DIRS"_qs, PathOf(u"none"_qs));
    environment.insert(u"XDG_CONFIG_HOME"_qs, PathOf(u"config"_qs));
    environment.insert(u"PATH"_qs, PathOf(u"bin"_qs) + u':' + qEnvironmentVariable("PATH"));
    QProcess xdgOpen;
    xdgOpen.setProcessEnvironment(environment);
    xdgOpen.start(u"xdg-open"_qs, {u"vnc://127.0.0.1:5905"_qs});
    ASSERT_TRUE(xdgOpen.waitForFinished(20000));
    EXPECT_EQ(xdgOpen.exitCode(), 0) << xdgOpen.readAllStandardError().toStdString();
    const QString viewer = AwaitViewer(1);
    EXPECT_TRUE(viewer.endsWith(u"-- 127.0.0.1:5905"_qs)) << viewer.toStdString();
}

} // namespace
