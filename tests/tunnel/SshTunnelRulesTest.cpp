#include "SshTunnelRules.h"

#include "SshGateway.h"
#include "SshQuestion.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

struct GatewayRow {
    const char* why;
    QString text;
    std::optional<SshGateway> expected;
};

class GatewayParseTest : public ::testing::TestWithParam<GatewayRow> {};

TEST_P(GatewayParseTest, ReadsTheGatewayOrRefusesIt) {
    EXPECT_EQ(SshGateway::Parse(GetParam().text), GetParam().expected) << GetParam().why;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, GatewayParseTest,
    ::testing::Values(
        GatewayRow{"a host alone, or an alias of ~/.ssh/config: ssh decides the rest",
                   u"jump-host"_qs, SshGateway{{}, u"jump-host"_qs, 0}},
        GatewayRow{"user, host and port", u"alice@192.0.2.7:2222"_qs,
                   SshGateway{u"alice"_qs, u"192.0.2.7"_qs, 2222}},
        GatewayRow{"ssh splits at the last @: a user name may hold one", u"a@b@host"_qs,
                   SshGateway{u"a@b"_qs, u"host"_qs, 0}},
        GatewayRow{"an IPv6 address in brackets with a port", u"root@[::1]:22"_qs,
                   SshGateway{u"root"_qs, u"::1"_qs, 22}},
        GatewayRow{"a bare IPv6 address has no port", u"::1"_qs, SshGateway{{}, u"::1"_qs, 0}},
        GatewayRow{"blanks around it are not part of it", u"  host:22 "_qs,
                   SshGateway{{}, u"host"_qs, 22}},
        GatewayRow{"empty", u""_qs, std::nullopt},
        GatewayRow{"a host that ssh would read as an option", u"-oProxyCommand=x"_qs, std::nullopt},
        GatewayRow{"a user that ssh would read as an option", u"-x@host"_qs, std::nullopt},
        GatewayRow{"an empty user", u"@host"_qs, std::nullopt},
        GatewayRow{"a blank inside", u"host name"_qs, std::nullopt},
        GatewayRow{"a control character inside", u"host\nProxyCommand x"_qs, std::nullopt},
        GatewayRow{"port 0", u"host:0"_qs, std::nullopt},
        GatewayRow{"a port past 65535", u"host:65536"_qs, std::nullopt},
        GatewayRow{"a port with a sign", u"host:+22"_qs, std::nullopt},
        GatewayRow{"an empty port", u"host:"_qs, std::nullopt},
        GatewayRow{"a URL is not a host", u"ssh://host"_qs, std::nullopt},
        GatewayRow{"an unclosed bracket", u"[::1:22"_qs, std::nullopt}));

TEST(SshGatewayTest, TheProbeAimsAtTheGatewaysHostNeverTheUser) {
    EXPECT_EQ(SshGateway::Parse(u"alice@10.1.2.3:2222"_qs)->ProbeAddress(), u"10.1.2.3:2222"_qs);
    EXPECT_EQ(SshGateway::Parse(u"alice@10.1.2.3"_qs)->ProbeAddress(), u"10.1.2.3"_qs);
    EXPECT_EQ(SshGateway::Parse(u"[::1]:22"_qs)->ProbeAddress(), u"::1"_qs)
        << "the probe's address form cannot carry a port after an IPv6 address";
}

struct RemoteRow {
    const char* why;
    QString address;
    std::optional<QString> expected;
};

class RemoteEndTest : public ::testing::TestWithParam<RemoteRow> {};

TEST_P(RemoteEndTest, ReadsTheVncAddressOnTheGatewaysSide) {
    EXPECT_EQ(SshTunnelRules::RemoteEnd(GetParam().address), GetParam().expected) << GetParam().why;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RemoteEndTest,
    ::testing::Values(
        RemoteRow{"the gateway's own loopback", u"localhost:5901"_qs, u"localhost:5901"_qs},
        RemoteRow{"no port is VNC's first", u"127.0.0.1"_qs, u"127.0.0.1:5900"_qs},
        RemoteRow{"IPv6 keeps its brackets for -L", u"[::1]:5902"_qs, u"[::1]:5902"_qs},
        RemoteRow{"a bare IPv6 address gets brackets and VNC's port", u"::1"_qs, u"[::1]:5900"_qs},
        RemoteRow{"a Unix socket on the gateway", u"/run/user/1000/vnc.sock"_qs,
                  u"/run/user/1000/vnc.sock"_qs},
        RemoteRow{"a socket path with a colon, which -L would split", u"/tmp/a:b"_qs, std::nullopt},
        RemoteRow{"empty", u""_qs, std::nullopt},
        RemoteRow{"a blank inside", u"host 5901"_qs, std::nullopt},
        RemoteRow{"a port that is no port", u"host:vnc"_qs, std::nullopt},
        RemoteRow{"port 0", u"host:0"_qs, std::nullopt},
        RemoteRow{"a colon with no port", u"host:"_qs, std::nullopt},
        RemoteRow{"something after the brackets that is no port", u"[::1]5901"_qs, std::nullopt}));

TEST(SshTunnelRulesTest, TheArgumentsForwardOneSocketAndNothingElse) {
    const QStringList arguments =
        SshTunnelRules::Arguments({u"alice"_qs, u"10.0.0.5"_qs, 2222}, u"localhost:5901"_qs,
                                  u"/run/x/ssh-1.sock"_qs, u"/home/a/test_config"_qs);
    EXPECT_TRUE(arguments.contains(u"-N"_qs)) << "no remote command";
    for (const char* option :
         {"ExitOnForwardFailure=yes", "StreamLocalBindUnlink=yes", "StreamLocalBindMask=0177",
          "ControlMaster=no", "ControlPath=none", "PermitLocalCommand=no"}) {
        const qsizetype at = arguments.indexOf(QString::fromLatin1(option));
        ASSERT_GT(at, 0) << option;
        EXPECT_EQ(arguments.at(at - 1), u"-o"_qs) << option;
    }
    EXPECT_EQ(arguments.mid(arguments.indexOf(u"-F"_qs), 2),
              (QStringList{u"-F"_qs, u"/home/a/test_config"_qs}));
    EXPECT_EQ(arguments.mid(arguments.indexOf(u"-l"_qs), 2), (QStringList{u"-l"_qs, u"alice"_qs}));
    EXPECT_EQ(arguments.mid(arguments.indexOf(u"-p"_qs), 2), (QStringList{u"-p"_qs, u"2222"_qs}));
    EXPECT_EQ(arguments.count(u"-L"_qs), 1);
    EXPECT_EQ(arguments.mid(arguments.indexOf(u"-L"_qs), 2),
              (QStringList{u"-L"_qs, u"/run/x/ssh-1.sock:localhost:5901"_qs}))
        << "a socket, never a local TCP port";
    EXPECT_FALSE(arguments.contains(u"-D"_qs) || arguments.contains(u"-R"_qs));
    EXPECT_EQ(arguments.mid(arguments.size() - 2), (QStringList{u"--"_qs, u"10.0.0.5"_qs}))
        << "the host comes last, after the end of the options";
}

TEST(SshTunnelRulesTest, WhatSshsConfigurationDecidesIsLeftToIt) {
    const QStringList arguments = SshTunnelRules::Arguments(
        {{}, u"jump-alias"_qs, 0}, u"/tmp/vnc.sock"_qs, u"/run/x/ssh-2.sock"_qs);
    EXPECT_FALSE(arguments.contains(u"-l"_qs) || arguments.contains(u"-p"_qs) ||
                 arguments.contains(u"-F"_qs));
    EXPECT_TRUE(arguments.contains(u"/run/x/ssh-2.sock:/tmp/vnc.sock"_qs));
    EXPECT_EQ(arguments.last(), u"jump-alias"_qs);
}

TEST(SshTunnelRulesTest, ListeningMeansTheSocketsPathWithTheListeningFlag) {
    const QByteArray table =
        "Num       RefCount Protocol Flags    Type St Inode Path\n"
        "0000000000000000: 00000002 00000000 00010000 0001 01 91975 /run/x/ssh-1.sock\n"
        "0000000000000000: 00000003 00000000 00000000 0001 03 91976 /run/x/ssh-2.sock\n"
        "0000000000000000: 00000002 00000000 00010000 0001 01 91977 /run/x/ssh-3.sock.old\n"
        "0000000000000000: 00000002 00000000 00010000 0001 01 91978 /run/x/with blank.sock\n"
        "0000000000000000: 00000002 00000000 00010000 0001 01 91979\n";
    EXPECT_TRUE(SshTunnelRules::Listening(table, "/run/x/ssh-1.sock"));
    EXPECT_FALSE(SshTunnelRules::Listening(table, "/run/x/ssh-2.sock"))
        << "a connected socket at the path is not the listener";
    EXPECT_FALSE(SshTunnelRules::Listening(table, "/run/x/ssh-3.sock")) << "a longer path";
    EXPECT_TRUE(SshTunnelRules::Listening(table, "/run/x/with blank.sock"));
    EXPECT_FALSE(SshTunnelRules::Listening(table, "/run/x/absent.sock"));
}

TEST(SshTunnelRulesTest, TheParentIsReadPastAProgramNameOfAnyShape) {
    EXPECT_EQ(SshTunnelRules::ParentInStat("4242 (ssh) S 4200 4242 4242 0 -1 4194560"), 4200);
    EXPECT_EQ(SshTunnelRules::ParentInStat("77 (a) b (c) S 12 77 77"), 12)
        << "a name with blanks and parentheses ends at the last one";
    EXPECT_EQ(SshTunnelRules::ParentInStat("77 (sshS"), std::nullopt);
    EXPECT_EQ(SshTunnelRules::ParentInStat("77 (ssh) S"), std::nullopt);
    EXPECT_EQ(SshTunnelRules::ParentInStat(""), std::nullopt);
}

TEST(SshTunnelRulesTest, TheFailureIsSshsLastWordNotItsNews) {
    EXPECT_EQ(SshTunnelRules::FailureText(
                  {u"Warning: Permanently added '[127.0.0.1]:2222' (ED25519) to the list of "
                   "known hosts."_qs,
                   u"root@127.0.0.1: Permission denied (publickey,password)."_qs,
                   u"Warning: Permanently added 'x' (ED25519) to the list of known hosts."_qs}),
              u"root@127.0.0.1: Permission denied (publickey,password)."_qs);
    EXPECT_EQ(SshTunnelRules::FailureText(
                  {u"ssh: connect to host 127.0.0.1 port 9: Connection refused"_qs}),
              u"ssh: connect to host 127.0.0.1 port 9: Connection refused"_qs);
    EXPECT_EQ(SshTunnelRules::FailureText({u"   "_qs}), QString());
    EXPECT_EQ(SshTunnelRules::FailureText({}), QString());
}

TEST(SshTunnelRulesTest, AChangedHostKeyIsNamedBeforeSshsLastLine) {
    const QStringList lines{
        u"@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@"_qs,
        u"@    WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!     @"_qs,
        u"@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@"_qs,
        u"IT IS POSSIBLE THAT SOMEONE IS DOING SOMETHING NASTY!"_qs,
        u"Host key for [127.0.0.1]:2222 has changed and you have requested strict checking."_qs,
        u"Host key verification failed."_qs};
    EXPECT_EQ(SshTunnelRules::FailureText(lines),
              u"WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED! Host key verification failed."_qs);
}

TEST(SshTunnelRulesTest, AForwardThatFailsOnTheGatewaysSideIsToldFromOtherLines) {
    EXPECT_TRUE(SshTunnelRules::IsForwardFailure(
        u"channel 2: open failed: connect failed: Connection refused"_qs));
    EXPECT_TRUE(SshTunnelRules::IsForwardFailure(
        u"channel 13: open failed: administratively prohibited: open failed"_qs));
    EXPECT_FALSE(SshTunnelRules::IsForwardFailure(u"Warning: Permanently added 'x'"_qs));
    EXPECT_FALSE(
        SshTunnelRules::IsForwardFailure(u"debug1: channel 2: open failed is what we look for"_qs));
}

TEST(SshTunnelRulesTest, TheSocketFolderIsMadeAndKeptForItsOwnerAlone) {
    QTemporaryDir runtime;
    const QString folder = SshTunnelRules::SocketFolder(runtime.path());
    EXPECT_EQ(folder, runtime.filePath(u"corvisto-manager"_qs));
    EXPECT_EQ(SshTunnelRules::PreparePrivateFolder(folder), QString());
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700U);

    // A folder another program opened up is closed again.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    EXPECT_EQ(SshTunnelRules::PreparePrivateFolder(folder), QString());
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700U);

    // A link put in its place is not followed.
    const QString elsewhere = runtime.filePath(u"elsewhere"_qs);
    const QString link = runtime.filePath(u"linked"_qs);
    ASSERT_TRUE(QDir().mkdir(elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, link));
    EXPECT_NE(SshTunnelRules::PreparePrivateFolder(link), QString());
    EXPECT_NE(SshTunnelRules::PreparePrivateFolder(runtime.filePath(u"no/such/parent"_qs)),
              QString());
}

struct QuestionRow {
    const char* why;
    QByteArray hint;
    QByteArray prompt;
    SshQuestion::Kind kind;
};

class SshQuestionTest : public ::testing::TestWithParam<QuestionRow> {};

TEST_P(SshQuestionTest, TellsWhatSshAsks) {
    const SshQuestion question = SshQuestion::Read(GetParam().hint, GetParam().prompt);
    EXPECT_EQ(question.kind, GetParam().kind) << GetParam().why;
    EXPECT_EQ(question.prompt, QString::fromUtf8(GetParam().prompt).trimmed())
        << "ssh's own words are shown as they stand";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SshQuestionTest,
    ::testing::Values(
        QuestionRow{"an unknown host key, with the fingerprint as ssh states it", "",
                    "The authenticity of host '[127.0.0.1]:2222 ([127.0.0.1]:2222)' can't be "
                    "established.\nED25519 key fingerprint is SHA256:5+f1C6J.\nAre you sure you "
                    "want to continue connecting (yes/no/[fingerprint])? ",
                    SshQuestion::Kind::HostKey},
        QuestionRow{"a host key whose name another key holds", "",
                    "Are you sure you want to continue connecting (yes/no)? ",
                    SshQuestion::Kind::HostKey},
        QuestionRow{"a password", "", "root@127.0.0.1's password: ", SshQuestion::Kind::Secret},
        QuestionRow{"a key's passphrase", "",
                    "Enter passphrase for key '/k/id': ", SshQuestion::Kind::Secret},
        QuestionRow{"a one-time code", "", "Verification code: ", SshQuestion::Kind::Secret},
        QuestionRow{"the agent's confirmation is answered by the exit status", "confirm",
                    "Allow use of key id?", SshQuestion::Kind::Confirm},
        QuestionRow{"a notice answers nothing", "none", "Confirm user presence for key",
                    SshQuestion::Kind::Notice}));

} // namespace
