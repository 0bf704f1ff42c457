#include "ViewerProcess.h"

#include "ViewerOnPath.h"
#include "WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <array>
#include <csignal>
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
    // A viewer that writes its arguments, one a line, and its standard input, and then waits as a
    // sleep, so that what it inherited can be looked at.
    void InstallStandIn() {
        const QByteArray report = '"' + QFile::encodeName(PathOf(u"report"_qs)) + '"';
        const QByteArray input = '"' + QFile::encodeName(PathOf(u"input"_qs)) + '"';
        InstallViewer("printf '%s\\n' \"$@\" > " + report + ".part\nmv " + report + ".part " +
                      report + "\ncat > " + input + ".part\nmv " + input + ".part " + input +
                      "\nexec sleep 30\n");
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

TEST_F(ViewerProcessTest, StartsTheViewerAsAChildWithItsExactArgumentsAndInputAndNothingElse) {
    InstallStandIn();
    // Open without close-on-exec: a start that passed descriptors on would hand this one over.
    const int ours =
        ::open(QFile::encodeName(PathOf(u"ours"_qs)).constData(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(ours, 3);
    ASSERT_EQ(::fcntl(ours, F_GETFD) & FD_CLOEXEC, 0);

    const QStringList arguments{
        u"-user"_qs,      uR"(domain\user\)"_qs, u"-InfoMsg"_qs,  uR"(say "hi" \")"_qs,
        u"-classname"_qs, u"vnc_Office PC"_qs,   u"-encoding"_qs, QString(),
        u"--"_qs,         u"-viewOnly"_qs};
    QByteArray input = "s3cret -viewOnly\n";
    {
        ViewerProcess process;
        ASSERT_TRUE(process.Start(u"vncviewer.exe"_qs, arguments, input));
        EXPECT_TRUE(input.isEmpty()) << "the manager's copy is cleared";
        ::close(ours);
        const pid_t viewer = WaitForViewer();
        ASSERT_GT(viewer, 0);
        ASSERT_TRUE(WaitUntil([&] { return QFile::exists(PathOf(u"input"_qs)); }));
        EXPECT_EQ(Report(), arguments);
        EXPECT_EQ(ReadBytes(PathOf(u"input"_qs)), "s3cret -viewOnly\n");

        ASSERT_TRUE(WaitUntil([&] { return ProcFile(viewer, "comm") == "sleep\n"; }));
        // sleep opens locale files of its own for a moment as it starts; an inherited descriptor
        // would stay.
        QStringList descriptors;
        EXPECT_TRUE(WaitUntil([&] {
            descriptors =
                QDir(u"/proc/%1/fd"_qs.arg(viewer))
                    .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
            // Beside the standard ones only its control channel.
            return descriptors == QStringList{u"0"_qs, u"1"_qs, u"2"_qs, u"4"_qs};
        })) << descriptors.join(u' ').toStdString();
        std::array<char, 64> target{};
        const QByteArray control = QByteArray("/proc/") + QByteArray::number(viewer) + "/fd/4";
        ASSERT_GT(::readlink(control.constData(), target.data(), target.size() - 1), 0);
        EXPECT_TRUE(QByteArray(target.data()).startsWith("socket:")) << target.data();
        EXPECT_FALSE(ProcFile(viewer, "environ").contains("s3cret"));
        EXPECT_EQ(ParentOf(viewer), ::getpid());
        EXPECT_FALSE(process.CheckEnded());

        ::kill(viewer, SIGTERM);
        EXPECT_TRUE(WaitUntil([&] { return process.CheckEnded(); }));
        EXPECT_TRUE(process.Reason().contains(u"signal 15"_qs)) << process.Reason().toStdString();
    }
    // A viewer of an earlier test may still be on its way to its reaper.
    EXPECT_TRUE(WaitUntil([] { return ZombieChildren() == 0; }));
}

TEST_F(ViewerProcessTest, TellsWhyTheViewerEndedOnce) {
    struct Row {
        const char* why;
        QByteArray script;
        QString reason;
    };
    const Row rows[] = {
        {"its last line on standard error",
         "echo 'vncviewer: first' >&2\necho 'vncviewer: unknown option \"-x\"' >&2\necho >&2\n"
         "exit 2\n",
         u"vncviewer: unknown option \"-x\""_qs},
        {"a last line without a line break", "printf 'no break' >&2\nexit 1\n", u"no break"_qs},
        {"its exit status when it said nothing", "echo 'only output'\nexit 3\n",
         u"The viewer ended with exit status 3."_qs},
        {"the signal that ended it", "kill -9 $$\n", u"The viewer was ended by signal 9"_qs},
    };
    for (const Row& row : rows) {
        InstallViewer(row.script);
        ViewerProcess process;
        QSignalSpy ended(&process, &ViewerProcess::Ended);
        QByteArray input;
        ASSERT_TRUE(process.Start(u"vncviewer"_qs, {}, input)) << row.why;
        EXPECT_TRUE(WaitUntil([&] { return ended.count() > 0; })) << row.why;
        EXPECT_TRUE(process.Reason().startsWith(row.reason))
            << row.why << ": " << process.Reason().toStdString();
        EXPECT_TRUE(process.CheckEnded());
        QCoreApplication::processEvents();
        EXPECT_EQ(ended.count(), 1) << row.why;
    }
    // A viewer of an earlier test may still be on its way to its reaper.
    EXPECT_TRUE(WaitUntil([] { return ZombieChildren() == 0; }));
}

TEST_F(ViewerProcessTest, AViewerThatOutlivesItsWatcherIsStillReaped) {
    InstallViewer("exec sleep 30\n");
    pid_t viewer = -1;
    {
        ViewerProcess process;
        QByteArray input = "pw\n";
        ASSERT_TRUE(process.Start(u"vncviewer"_qs, {}, input));
        viewer = WaitForViewer();
        ASSERT_GT(viewer, 0);
    }
    EXPECT_EQ(ParentOf(viewer), ::getpid());
    ::kill(viewer, SIGKILL);
    EXPECT_TRUE(WaitUntil([&] { return ProcFile(viewer, "stat").isEmpty(); }))
        << "the ended viewer is reaped, not left a zombie";
}

TEST_F(ViewerProcessTest, FailsWithAReasonWhenTheViewerIsMissingCannotRunOrCannotBeToldAValue) {
    qputenv("PATH", QFile::encodeName(PathFolder()));
    const auto reasonOfStart = [](const QStringList& arguments) {
        ViewerProcess process;
        QByteArray input = "pw\n";
        EXPECT_FALSE(process.Start(u"vncviewer.exe"_qs, arguments, input));
        EXPECT_TRUE(input.isEmpty());
        return process.Reason();
    };
    EXPECT_TRUE(reasonOfStart({}).contains(u"not found"_qs)) << "nowhere to be found";

    WriteBytes(PathFolder() + u"/vncviewer"_qs, "#!/bin/sh\n");
    EXPECT_TRUE(reasonOfStart({}).contains(u"not found"_qs)) << "not executable";

    // Executable, but no program the system can run: it cannot say that it is our viewer.
    WriteProgram(PathFolder() + u"/vncviewer"_qs, "not a program\n");
    EXPECT_TRUE(reasonOfStart({}).contains(u"/vncviewer is another program"_qs)) << "exec fails";

    InstallViewer("exit 0\n");
    const QString nul = reasonOfStart({u"-user"_qs, u"bob\u0000-viewOnly"_qs, u"--"_qs, u"h"_qs});
    EXPECT_TRUE(nul.contains(u"-user"_qs) && nul.contains(u"NUL"_qs)) << nul.toStdString();
    EXPECT_EQ(ViewersStarted(), 0) << "nothing starts with a value cut short";
    // A viewer of an earlier test may still be on its way to its reaper.
    EXPECT_TRUE(WaitUntil([] { return ZombieChildren() == 0; }));
}

TEST_F(ViewerProcessTest, LooksInTheInstallationsOwnFolderThenBesideTheManagerThenAlongPath) {
    const QString own = PathOf(u"bin"_qs);
    ASSERT_TRUE(QDir().mkpath(own));
    const QString onPath = PathFolder();
    WriteProgram(onPath + u"/vncviewer"_qs, "#!/bin/sh\n");
    EXPECT_EQ(ViewerProcess::FindProgram(u"vncviewer.exe"_qs, own), onPath + u"/vncviewer"_qs);
    QString why;
    EXPECT_EQ(ViewerProcess::FindViewer(u"vncviewer.exe"_qs, own, &why), QString())
        << "a viewer of the name that does not say it is ours is passed over";
    EXPECT_TRUE(why.contains(onPath + u"/vncviewer is another program"_qs)) << why.toStdString();
    InstallViewer("exit 0\n");
    EXPECT_EQ(ViewerProcess::FindViewer(u"vncviewer.exe"_qs, own), onPath + u"/vncviewer"_qs);

    WriteBytes(own + u"/vncviewer"_qs, "#!/bin/sh\n");
    EXPECT_EQ(ViewerProcess::FindProgram(u"vncviewer.exe"_qs, own), onPath + u"/vncviewer"_qs)
        << "a file that cannot be run is passed over";

    WriteProgram(own + u"/vncviewer"_qs, "#!/bin/sh\n");
    EXPECT_EQ(ViewerProcess::FindProgram(u"vncviewer.exe"_qs, own), own + u"/vncviewer"_qs);
    EXPECT_EQ(ViewerProcess::FindProgram(u"vncviewer"_qs, own), own + u"/vncviewer"_qs);
    EXPECT_EQ(ViewerProcess::FindViewer(u"vncviewer.exe"_qs, own), own + u"/vncviewer"_qs)
        << "beside the manager a viewer is ours by its place";

    const QString installed = PathOf(u"lib/corvisto-manager"_qs);
    ASSERT_TRUE(QDir().mkpath(installed));
    WriteProgram(installed + u"/vncviewer"_qs, "#!/bin/sh\n");
    EXPECT_EQ(ViewerProcess::FindProgram(u"vncviewer.exe"_qs, own), installed + u"/vncviewer"_qs);
}

} // namespace
