// The askpass program and the manager's channel together: ssh's question reaches the ask function
// and its answer reaches ssh, but only from the process tree the channel was told of.
#include "AskpassChannel.h"

#include "AskpassWire.h"
#include "WaitUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

namespace {

struct Asked {
    int exitCode = -1;
    QByteArray answer;
};

// Runs the askpass program as ssh would, with the event loop going so that the channel answers.
Asked RunAskpass(const QString& channel, const QString& prompt, const QString& hint = {}) {
    QProcess askpass;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(AskpassWire::ChannelVariable), channel);
    if (!hint.isEmpty())
        environment.insert(QStringLiteral("SSH_ASKPASS_PROMPT"), hint);
    askpass.setProcessEnvironment(environment);
    askpass.start(QStringLiteral(CORVISTO_ASKPASS_PATH), {prompt});
    EXPECT_TRUE(askpass.waitForStarted(5000));
    EXPECT_TRUE(WaitUntil([&] { return askpass.state() == QProcess::NotRunning; }));
    return {askpass.exitCode(), askpass.readAllStandardOutput()};
}

TEST(AskpassChannelTest, AnswersSshsQuestionsFromTheProcessesItWasToldOfOnly) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("askpass.sock"));
    std::vector<SshQuestion> asked;
    AskpassChannel channel(path, [&](const SshQuestion& question) {
        asked.push_back(question);
        return std::optional<QByteArray>("s3cret pass");
    });
    ASSERT_EQ(channel.Listen(), QString());

    // The test stands for ssh: the askpass program is its child.
    channel.AnswerOnlyDescendantsOf(QCoreApplication::applicationPid());
    Asked answered = RunAskpass(path, QStringLiteral("root@127.0.0.1's password: "));
    EXPECT_EQ(answered.exitCode, 0);
    EXPECT_EQ(answered.answer, QByteArray("s3cret pass\n")) << "ssh reads one line";
    ASSERT_EQ(asked.size(), 1U);
    EXPECT_EQ(asked[0].kind, SshQuestion::Kind::Secret);
    EXPECT_EQ(asked[0].prompt, QStringLiteral("root@127.0.0.1's password:"));

    // A notice is only told: nothing is asked, and ssh gets nothing.
    answered =
        RunAskpass(path, QStringLiteral("Confirm user presence for key"), QStringLiteral("none"));
    EXPECT_EQ(answered.exitCode, 1);
    EXPECT_EQ(asked.size(), 1U);

    // Another program of the same user's, outside the tunnel's process tree, is not answered.
    QProcess stranger;
    stranger.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(stranger.waitForStarted(5000));
    channel.AnswerOnlyDescendantsOf(stranger.processId());
    answered = RunAskpass(path, QStringLiteral("root@127.0.0.1's password: "));
    EXPECT_EQ(answered.exitCode, 1);
    EXPECT_TRUE(answered.answer.isEmpty());
    EXPECT_EQ(asked.size(), 1U) << "the user was not asked";
    stranger.kill();
    stranger.waitForFinished(5000);
}

TEST(AskpassChannelTest, TheProgramAnswersNothingWithoutTheManagersChannel) {
    const Asked alone = RunAskpass(QString(), QStringLiteral("Password: "));
    EXPECT_EQ(alone.exitCode, 1);
    EXPECT_TRUE(alone.answer.isEmpty());
    QTemporaryDir folder;
    const Asked gone =
        RunAskpass(folder.filePath(QStringLiteral("nobody.sock")), QStringLiteral("Password: "));
    EXPECT_EQ(gone.exitCode, 1);
    EXPECT_TRUE(gone.answer.isEmpty());
}

} // namespace
