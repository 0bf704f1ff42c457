#include "SingleInstance.h"

#include "TempFiles.h"
#include "WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Outcome = SingleInstance::Outcome;

// Each later start is a process of its own, as a second copy of the manager would be.
class SingleInstanceTest : public TempFiles {
protected:
    QString File() const { return PathOf(u"corvisto-manager.INI"_qs); }

    static std::unique_ptr<QProcess> Start(const QString& settingsFile,
                                           const QStringList& options = {}) {
        auto process = std::make_unique<QProcess>();
        const QStringList arguments = QStringList{settingsFile} + options;
        process->start(QStringLiteral(CORVISTO_SINGLE_INSTANCE_PROBE), arguments);
        return process;
    }

    // A first claim held by another process, once it answers.
    static std::unique_ptr<QProcess> StartHolder(const QString& settingsFile) {
        auto holder = Start(settingsFile, {u"--hold"_qs});
        EXPECT_TRUE(WaitUntil([&] { return holder->canReadLine(); }, std::chrono::seconds(30)));
        EXPECT_EQ(holder->readLine(), "holding\n");
        return holder;
    }

    // The outcome of a later start. The event loop runs meanwhile, so that a claim held by this
    // process answers as a running manager would.
    static std::optional<Outcome> Outcome_(const QString& settingsFile,
                                           const QStringList& options = {}) {
        auto probe = Start(settingsFile, options);
        if (!WaitUntil([&] { return probe->state() == QProcess::NotRunning; },
                       std::chrono::seconds(30)) ||
            probe->exitStatus() != QProcess::NormalExit)
            return std::nullopt;
        return static_cast<Outcome>(probe->exitCode());
    }
};

TEST_F(SingleInstanceTest, ALaterStartOnTheSameFileHandsOverToTheRunningOne) {
    WriteBytes(File(), "[theme]\r\ntheme=Glossy\r\n");
    SingleInstance running(File());
    ASSERT_EQ(running.Claim(), Outcome::First);
    QSignalSpy asked(&running, &SingleInstance::ActivationRequested);

    EXPECT_EQ(Outcome_(File()), Outcome::HandedOver);
    EXPECT_EQ(asked.count(), 1);
    ASSERT_TRUE(QFile::link(File(), PathOf(u"link.INI"_qs)));
    EXPECT_EQ(Outcome_(PathOf(u"link.INI"_qs)), Outcome::HandedOver) << "the same file by a link";
    EXPECT_EQ(asked.count(), 2);
    EXPECT_EQ(Outcome_(PathOf(u"other.INI"_qs)), Outcome::First) << "another file runs apart";
    EXPECT_EQ(asked.count(), 2);
}

// A later start for a link or a file hands the running one what to open, in the same exchange.
TEST_F(SingleInstanceTest, ALaterStartHandsOverWhatItWasStartedWith) {
    SingleInstance running(File());
    ASSERT_EQ(running.Claim(), Outcome::First);
    QSignalSpy raised(&running, &SingleInstance::ActivationRequested);
    QSignalSpy opened(&running, &SingleInstance::OpenRequested);
    EXPECT_EQ(Outcome_(File(), {u"--request"_qs, u"link dm5jOi8vMTI3LjAuMC4xOjU5MDE="_qs}),
              Outcome::HandedOver);
    EXPECT_EQ(raised.count(), 1) << "it comes to the front too";
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.takeFirst().at(0).toByteArray(), "link dm5jOi8vMTI3LjAuMC4xOjU5MDE=");
    EXPECT_EQ(Outcome_(File()), Outcome::HandedOver);
    EXPECT_EQ(opened.count(), 0) << "a plain later start opens nothing";

    // A holder in another process prints what it was handed.
    const QString other = PathOf(u"other.INI"_qs);
    auto holder = StartHolder(other);
    EXPECT_EQ(Outcome_(other, {u"--request"_qs, u"file L3RtcC9EZXNrLnZuYw=="_qs}),
              Outcome::HandedOver);
    EXPECT_TRUE(WaitUntil([&] { return holder->canReadLine(); }));
    EXPECT_EQ(holder->readLine(), "raised\n");
    EXPECT_TRUE(WaitUntil([&] { return holder->canReadLine(); }));
    EXPECT_EQ(holder->readLine(), "open file L3RtcC9EZXNrLnZuYw==\n");
    holder->kill();
    holder->waitForFinished();
}

TEST_F(SingleInstanceTest, AKilledHolderLeavesNothingThatBlocksTheNextStart) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::unique_ptr<QProcess> holder = StartHolder(File());
        EXPECT_EQ(Outcome_(File()), Outcome::HandedOver);
        EXPECT_TRUE(WaitUntil([&] { return holder->canReadLine(); }));
        EXPECT_EQ(holder->readLine(), "raised\n");
        // Killed outright, it leaves its socket behind for the next holder to replace.
        holder->kill();
        ASSERT_TRUE(holder->waitForFinished(30000));
    }
}

TEST_F(SingleInstanceTest, AHolderThatDoesNotAnswerIsReportedAsRunning) {
    std::unique_ptr<QProcess> holder = StartHolder(File());
    ::kill(static_cast<pid_t>(holder->processId()), SIGSTOP);
    // A stopped holder never answers, however long the later start waits.
    EXPECT_EQ(Outcome_(File(), {u"--answer-within"_qs, u"300"_qs}), Outcome::AlreadyRunning);
    ::kill(static_cast<pid_t>(holder->processId()), SIGCONT);
    holder->kill();
    ASSERT_TRUE(holder->waitForFinished(30000));
}

// The socket's folder decides who can answer a later start: only one of the user's alone will do.
TEST_F(SingleInstanceTest, TheSocketLivesInAFolderOfTheUsersAloneOrNowhere) {
    const QString runtime = PathOf(u"runtime"_qs);
    const QString temporary = PathOf(u"tmp"_qs);
    const QString fallback = temporary + u"/corvisto-manager-"_qs + QString::number(::geteuid());
    const QByteArray runtimeBefore = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray temporaryBefore = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temporary));
    const struct {
        const char* why;
        std::function<void()> make;
        QString folder; // where the socket must be; empty for none
    } rows[] = {
        {"the runtime folder, the user's own with mode 0700",
         [&] { ::mkdir(QFile::encodeName(runtime).constData(), 0700); }, runtime},
        {"a runtime folder others can reach is passed over",
         [&] { ::mkdir(QFile::encodeName(runtime).constData(), 0755); }, fallback},
        {"a runtime folder of another user is passed over",
         [&] {
             ::mkdir(QFile::encodeName(runtime).constData(), 0700);
             ASSERT_EQ(::chown(QFile::encodeName(runtime).constData(), 65534, 65534), 0);
         },
         fallback},
        {"no runtime folder at all", [&] { qunsetenv("XDG_RUNTIME_DIR"); }, fallback},
        {"a fallback folder another user made first is never used",
         [&] {
             qunsetenv("XDG_RUNTIME_DIR");
             ::mkdir(QFile::encodeName(fallback).constData(), 0700);
             ASSERT_EQ(::chown(QFile::encodeName(fallback).constData(), 65534, 65534), 0);
         },
         QString()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        QDir(runtime).removeRecursively();
        QDir(temporary).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(temporary));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        row.make();
        std::unique_ptr<QProcess> holder = StartHolder(File());
        SingleInstance probe(File());
        if (row.folder.isEmpty()) {
            EXPECT_TRUE(probe.ServerName().isEmpty());
            EXPECT_EQ(Outcome_(File(), {u"--answer-within"_qs, u"300"_qs}),
                      Outcome::AlreadyRunning);
            EXPECT_EQ(QDir(fallback).entryList(QDir::System | QDir::NoDotAndDotDot), QStringList());
        } else {
            EXPECT_EQ(QFileInfo(probe.ServerName()).path(), row.folder);
            struct stat folder {};
            ASSERT_EQ(::lstat(QFile::encodeName(row.folder).constData(), &folder), 0);
            EXPECT_EQ(folder.st_mode & 0777, 0700u);
            EXPECT_EQ(folder.st_uid, ::geteuid());
            EXPECT_TRUE(WaitUntil([&] { return QFileInfo::exists(probe.ServerName()); }));
            EXPECT_EQ(Outcome_(File()), Outcome::HandedOver);
        }
        holder->kill();
        ASSERT_TRUE(holder->waitForFinished(30000));
    }
    qputenv("XDG_RUNTIME_DIR", runtimeBefore);
    qputenv("TMPDIR", temporaryBefore);
}

// Whatever answers from a socket the user does not own was not made by a manager of theirs: a
// later start that it told "come to the front" would end without a window.
TEST_F(SingleInstanceTest, ASocketOfAnotherOwnerIsNeverAsked) {
    SingleInstance running(File());
    const QString name = running.ServerName();
    ASSERT_FALSE(name.isEmpty());
    QLocalServer impostor;
    ASSERT_TRUE(impostor.listen(name));
    int connections = 0;
    QObject::connect(&impostor, &QLocalServer::newConnection, [&] {
        ++connections;
        QLocalSocket* client = impostor.nextPendingConnection();
        client->write("raised\n");
        client->flush();
    });
    ASSERT_EQ(::chown(QFile::encodeName(name).constData(), 65534, 65534), 0);
    // The lock held, as by a manager that has not begun to listen yet.
    const int lock =
        ::open(QFile::encodeName(PathOf(u".corvisto-manager.INI.instance"_qs)).constData(),
               O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(Outcome_(File(), {u"--answer-within"_qs, u"500"_qs}), Outcome::AlreadyRunning);
    EXPECT_EQ(connections, 0);
    ::close(lock);
}

} // namespace
