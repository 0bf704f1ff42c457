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

using namespace std::chrono_literals;

struct Asked {
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QByteArray answer;
};

// Runs the askpass program as ssh would, with the event loop going so that the channel answers.
// Given writesHeldBack, it runs under strace, which holds each of its writes back that long: the
// channel has then long made up its mind before the program's first byte goes.
Asked RunAskpass(const QString& channel, const QString& prompt, const QString& hint = {},
                 std::chrono::milliseconds writesHeldBack = {}) {
    QProcess askpass;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(AskpassWire::ChannelVariable), channel);
    if (!hint.isEmpty())
        environment.insert(QStringLiteral("SSH_ASKPASS_PROMPT"), hint);
    // LeakSanitizer, in a sanitizer build, cannot run under a tracer and ends the program.
    if (writesHeldBack.count() > 0)
        environment.insert(u"ASAN_OPTIONS"_qs,
                           environment.value(u"ASAN_OPTIONS"_qs) + u":detect_leaks=0"_qs);
    askpass.setProcessEnvironment(environment);
    if (writesHeldBack.count() > 0) {
        const auto micros = std::chrono::microseconds(writesHeldBack).count();
        askpass.start(QStringLiteral("strace"),
                      {u"-f"_qs, u"-qq"_qs, u"-o"_qs, u"/dev/null"_qs, u"-e"_qs, u"trace=write"_qs,
                       u"-e"_qs, u"inject=write:delay_enter=%1"_qs.arg(micros),
                       QStringLiteral(CORVISTO_ASKPASS_PATH), prompt});
    } else {
        askpass.start(QStringLiteral(CORVISTO_ASKPASS_PATH), {prompt});
    }
    EXPECT_TRUE(askpass.waitForStarted(5000));
    EXPECT_TRUE(WaitUntil([&] { return askpass.state() == QProcess::NotRunning; }, 20s));
    return {askpass.exitCode(), askpass.exitStatus(), askpass.readAllStandardOutput()};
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
    // The channel hangs up on a stranger at once, before the program has written its question:
    // the program says it was refused like any other refusal, rather than dying of the write.
    answered = RunAskpass(path, QStringLiteral("root@127.0.0.1's password: "), {}, 500ms);
    EXPECT_EQ(answered.exitStatus, QProcess::NormalExit);
    EXPECT_EQ(answered.exitCode, 1);
    EXPECT_TRUE(answered.answer.isEmpty());
    EXPECT_EQ(asked.size(), 1U);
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
