#include "ViewerProcess.h"

#include "ViewerCommandLine.h"
#include "ViewerOnPath.h"
#include "WaitUntil.h"

#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// The processes whose parent is this test and that have ended without being reaped.
int ZombieChildren() {
    int zombies = 0;
    const QStringList processes = QDir(u"/proc"_qs).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& process : processes) {
        QFile stat(u"/proc/"_qs + process + u"/stat"_qs);
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...", where the name may itself hold blanks and parentheses.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toLongLong() == ::getpid() && fields.at(0) == "Z")
            ++zombies;
    }
    return zombies;
}

QByteArray ProcFile(pid_t pid, const char* name) {
    QFile file(u"/proc/%1/%2"_qs.arg(pid).arg(QString::fromLatin1(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

pid_t ParentOf(pid_t pid) {
    for (const QByteArray& line : ProcFile(pid, "status").split('\n')) {
        if (line.startsWith("PPid:"))
            return static_cast<pid_t>(line.mid(5).trimmed().toLongLong());
    }
    return -1;
}

class ViewerProcessTest : public ViewerOnPath {
protected:
    // A viewer that writes its arguments, one a line, and then waits as a sleep, so that what it
    // inherited can be looked at.
    void InstallStandIn() {
        const QByteArray report = '"' + QFile::encodeName(PathOf(u"report"_qs)) + '"';
        InstallViewer("printf '%s\\n' \"$@\" > " + report + ".part\nmv " + report + ".part " +
                      report + "\nexec sleep 30\n");
    }

    // The stand-in's arguments; empty until it has written them.
    QStringList Report() const {
        QFile file(PathOf(u"report"_qs));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        lines.removeLast();
        return lines;
    }
};

TEST_F(ViewerProcessTest, StartsTheViewerWithTheSplitArgumentsDetachedAndWithoutOurDescriptors) {
    InstallStandIn();
    // Open without close-on-exec: a start that passed descriptors on would hand this one over.
    const int ours =
        ::open(QFile::encodeName(PathOf(u"ours"_qs)).constData(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(ours, 3);
    ASSERT_EQ(::fcntl(ours, F_GETFD) & FD_CLOEXEC, 0);

    SessionRecord record;
    record.host = u"10.0.0.7:5901"_qs;
    record.password = u"two words"_qs;
    record.encoder = u"video"_qs;
    record.user = uR"(domain\user\)"_qs;
    record.notification = uR"(say "hi" \")"_qs;
    const QString line = ViewerCommandLine::Build(u"Office PC"_qs, record);

    ASSERT_TRUE(ViewerProcess::Start(line));
    ::close(ours);
    const pid_t viewer = WaitForViewer();
    ASSERT_GT(viewer, 0);
    ASSERT_TRUE(WaitUntil([&] { return !Report().isEmpty(); }));
    const QStringList report = Report();
    EXPECT_EQ(report, ViewerCommandLine::Split(line).mid(1));
    EXPECT_TRUE(report.contains(u"vnc_Office PC"_qs));
    EXPECT_TRUE(report.contains(uR"(say "hi" \")"_qs));

    // Once sleep runs, what it inherited stays open for its whole life, whereas the files it opens
    // itself while it starts (the dynamic loader's, the locale's) take descriptor 3 for a moment,
    // so a look right after the exec may see one.
    const auto descriptors = [viewer] {
        return QDir(u"/proc/%1/fd"_qs.arg(viewer))
            .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    };
    ASSERT_TRUE(WaitUntil([&] { return ProcFile(viewer, "comm") == "sleep\n"; }));
    EXPECT_TRUE(WaitUntil([&] {
        return descriptors() == QStringList{u"0"_qs, u"1"_qs, u"2"_qs};
    })) << descriptors().join(u' ').toStdString();

    EXPECT_NE(ParentOf(viewer), ::getpid());
    EXPECT_GT(ParentOf(viewer), 0);
    EXPECT_EQ(ZombieChildren(), 0);
}

TEST_F(ViewerProcessTest, FailsWhenTheViewerIsMissingOrCannotRun) {
    const QString line = u"vncviewer.exe host1 -password  -nostatus"_qs;
    qputenv("PATH", QFile::encodeName(PathFolder()));
    EXPECT_FALSE(ViewerProcess::Start(line)) << "nowhere to be found";

    WriteBytes(PathFolder() + u"/vncviewer"_qs, "#!/bin/sh\n");
    EXPECT_FALSE(ViewerProcess::Start(line)) << "not executable";

    // Executable, but no program the system can run: the failure comes from the exec itself.
    WriteProgram(PathFolder() + u"/vncviewer"_qs, "not a program\n");
    EXPECT_FALSE(ViewerProcess::Start(line)) << "exec fails";

    EXPECT_FALSE(ViewerProcess::Start(QString())) << "no program word";
    EXPECT_EQ(ZombieChildren(), 0);
}

TEST_F(ViewerProcessTest, LooksInTheInstallationsOwnFolderThenBesideTheManagerThenAlongPath) {
    const QString own = PathOf(u"bin"_qs);
    ASSERT_TRUE(QDir().mkpath(own));
    const QString onPath = PathFolder();
    WriteProgram(onPath + u"/vncviewer"_qs, "#!/bin/sh\n");
    EXPECT_EQ(ViewerProcess::FindProgram(u"vncviewer.exe"_qs, own), onPath + u"/vncviewer"_qs);

    WriteBytes(own + u"/vncviewer"_qs, "#!/bin/sh\n");
    EXPECT_EQ(ViewerProcess::FindProgram(u"vncviewer.exe"_qs, own), onPath + u"/vncviewer"_qs)
        << "a file that cannot be run is passed over";

    WriteProgram(own + u"/vncviewer"_qs, "#!/bin/sh\n");
    EXPECT_EQ(ViewerProcess::FindProgram(u"vncviewer.exe"_qs, own), own + u"/vncviewer"_qs);
    EXPECT_EQ(ViewerProcess::FindProgram(u"vncviewer"_qs, own), own + u"/vncviewer"_qs);

    const QString installed = PathOf(u"lib/corvisto-manager"_qs);
    ASSERT_TRUE(QDir().mkpath(installed));
    WriteProgram(installed + u"/vncviewer"_qs, "#!/bin/sh\n");
    EXPECT_EQ(ViewerProcess::FindProgram(u"vncviewer.exe"_qs, own), installed + u"/vncviewer"_qs);
}

} // namespace
