#include "SingleInstance.h"

#include "TempFiles.h"
#include "WaitUntil.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <csignal>
#include <memory>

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

} // namespace
