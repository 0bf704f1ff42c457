#include "SettingsManager.h"
#include "TempFiles.h"
#include "WaitUntil.h"
#include "X11Probe.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Outcome {
    int exitCode = -1;
    QString output;
    QString errors;
};

Outcome
RunProgram(const QString& program, const QStringList& arguments,
           const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Outcome run;
    // False comes back after 60 seconds, but also when the program could not be started. The
    // second wait lets the killed child end before its QProcess is destroyed; the caller gets exit
    // code -1 and empty texts.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    // After a crash QProcess has no meaningful exit code, so -1 is used and a check for 0 or 1
    // cannot pass by chance.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.errors = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

class ProgramsTest : public TempFiles {
protected:
    // A copy of its own keeps the manager's settings file in the test's folder.
    QString CopyOfManager() {
        // QFile::copy does not overwrite, so a second call within the same folder would fail the
        // expectation below.
        const QString copy = PathOf(u"corvisto-manager"_qs);
        EXPECT_TRUE(QFile::copy(QStringLiteral(CORVISTO_MANAGER_PATH), copy));
        return copy;
    }
};

TEST_F(ProgramsTest, AnswerHelpAndVersionWithoutADisplay) {
    const QString manager = QStringLiteral(CORVISTO_MANAGER_PATH);
    const QString version = QStringLiteral(CORVISTO_VERSION);
    struct Row {
        QString program;
        QString argument;
        QStringList expected;
    };
    // A part may stand anywhere in standard output. Where it ends in a newline the value must end
    // its line too, so a longer version or path does not match.
    const Row rows[] = {
        {manager,
         u"--help"_qs,
         {u"Usage: corvisto-manager"_qs,
          u"Settings file: "_qs + SettingsManager::FileNameFor(manager) + u'\n'}},
        {manager,
         u"--version"_qs,
         {u"corvisto-manager "_qs + version + u'\n',
          u"Settings file: "_qs + SettingsManager::FileNameFor(manager) + u'\n'}},
        {QStringLiteral(VNCVIEWER_PATH),
         u"--help"_qs,
         {u"usage: vncviewer [OPTION...] [--] HOST[:PORT]"_qs, u"vncviewer --help | --version"_qs}},
        {QStringLiteral(VNCVIEWER_PATH),
         u"--version"_qs,
         {u"vncviewer (Corvisto Manager) "_qs + version}},
        {QStringLiteral(CORVISTO_ALIVE_PATH),
         u"--help"_qs,
         {u"Usage: corvisto-alive"_qs, u"--port N"_qs}},
        {QStringLiteral(CORVISTO_ALIVE_PATH),
         u"--version"_qs,
         {u"corvisto-alive (Corvisto Manager) "_qs + version}},
    };
    QProcessEnvironment noDisplay = QProcessEnvironment::systemEnvironment();
    noDisplay.remove(u"DISPLAY"_qs);
    for (const Row& row : rows) {
        SCOPED_TRACE((row.program + u' ' + row.argument).toStdString());
        const Outcome run = RunProgram(row.program, {row.argument}, noDisplay);
        EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
        for (const QString& part : row.expected)
            EXPECT_TRUE(run.output.contains(part)) << run.output.toStdString();
    }
}

TEST_F(ProgramsTest, ManagerOnWaylandWithoutAnXServerSaysSoAndFails) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"DISPLAY"_qs);
    // A platform named in the test run's own environment would decide for Qt, so it is taken out.
    environment.remove(u"QT_QPA_PLATFORM"_qs);
    environment.insert(u"WAYLAND_DISPLAY"_qs, u"corvisto-test-no-such-display"_qs);
    environment.insert(u"XDG_SESSION_TYPE"_qs, u"wayland"_qs);
    const Outcome run = RunProgram(CopyOfManager(), {}, environment);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errors.contains(u"no X server is reachable"_qs)) << run.errors.toStdString();
}

TEST_F(ProgramsTest, ManagerOnWaylandWithXWaylandShowsItsWindowOnX11) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    ASSERT_FALSE(environment.value(u"DISPLAY"_qs).isEmpty());
    environment.insert(u"WAYLAND_DISPLAY"_qs, u"corvisto-test-no-such-display"_qs);
    environment.insert(u"XDG_SESSION_TYPE"_qs, u"wayland"_qs);
    // What some Wayland desktops set for every Qt program.
    environment.insert(u"QT_QPA_PLATFORM"_qs, u"wayland"_qs);
    QProcess manager;
    manager.setProcessEnvironment(environment);
    manager.start(CopyOfManager(), {});
    X11Probe probe;
    const bool shown = WaitUntil([&] { return probe.FindByTitle(u"Corvisto  Manager"_qs) != 0; },
                                 std::chrono::seconds(60));
    // The manager is ended before the result is checked, so a failed search leaves no process
    // behind and its error text can be read to the end.
    manager.terminate();
    manager.waitForFinished();
    EXPECT_TRUE(shown) << manager.readAllStandardError().toStdString();
}

// The manager and the viewer hold the master password and VNC passwords: no other program of
// their user may attach to them or read them through /proc. Both run here as an ordinary user,
// since root may attach to anything.
TEST_F(ProgramsTest, ManagerAndViewerAreClosedToTheOtherProgramsOfTheirUser) {
    constexpr uid_t Nobody = 65534;
    const QString home = PathOf(u"home"_qs);
    const QString runtime = home + u"/run"_qs;
    ASSERT_TRUE(QDir().mkpath(runtime));
    for (const QString& folder : {PathOf({}), home, runtime})
        ::chmod(QFile::encodeName(folder).constData(), folder == PathOf({}) ? 0711 : 0700);
    const QString manager = home + u"/corvisto-manager"_qs;
    ASSERT_TRUE(QFile::copy(QStringLiteral(CORVISTO_MANAGER_PATH), manager));
    for (const QString& path : {home, runtime, manager})
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), Nobody, Nobody), 0);

    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QString viewerReady = home + u"/viewer-connected"_qs;
    QObject::connect(&server, &QTcpServer::newConnection,
                     [&] { QFile(viewerReady).open(QIODevice::WriteOnly); });
    const struct {
        const char* why;
        QStringList command;
        QString ready; // made once the program runs
    } rows[] = {
        {"the manager, once it has claimed its settings file",
         {manager},
         home + u"/.corvisto-manager.INI.instance"_qs},
        {"the viewer, once it connects",
         {QStringLiteral(VNCVIEWER_PATH), u"127.0.0.1:"_qs + QString::number(server.serverPort())},
         viewerReady},
    };
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"HOME"_qs, home);
    environment.insert(u"XDG_RUNTIME_DIR"_qs, runtime);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        QProcess probe;
        probe.setProcessEnvironment(environment);
        probe.start(QStringLiteral(CORVISTO_ATTACH_PROBE),
                    QStringList{QString::number(Nobody), row.ready} + row.command);
        ASSERT_TRUE(WaitUntil([&] { return probe.state() == QProcess::NotRunning; },
                              std::chrono::seconds(90)));
        const QString output = QString::fromLocal8Bit(probe.readAllStandardOutput());
        ASSERT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
        EXPECT_TRUE(output.contains(u"attach: Operation not permitted"_qs)) << output.toStdString();
        EXPECT_TRUE(output.contains(u"proc-owner: 0\n"_qs))
            << "/proc shows a process that is not dumpable as root's: " << output.toStdString();
    }
}

} // namespace
