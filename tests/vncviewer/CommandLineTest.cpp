#include "CommandLine.h"

#include "SessionRecord.h"
#include "ViewerCommandLine.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace {

struct ParseRow {
    const char* why;
    QStringList words;
    std::function<void(const ViewerOptions&)> check;
};

class ParseTest : public ::testing::TestWithParam<ParseRow> {};

TEST_P(ParseTest, FillsTheOptions) {
    const CommandLine::Result result = CommandLine::Parse(GetParam().words);
    ASSERT_TRUE(result.error.isEmpty()) << GetParam().why << ": " << result.error.toStdString();
    GetParam().check(result.options);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ParseTest,
    ::testing::Values(
        ParseRow{"the manager's full direct form",
                 {"host1:5901",        "-password",  "pw",          "-nostatus",  "-directx",
                  "-noborder",         "-notoolbar", "-classname",  "vnc_Lab",    "-viewOnly",
                  "-noremotecursor",   "-encoding",  "Tight",       "-user",      "bob",
                  "-disableclipboard", "-InfoMsg",   "Hello world", "-dsmplugin", "SecureVNCPlugin",
                  "-JapKeyboard"},
                 [](const ViewerOptions& o) {
                     EXPECT_EQ(o.host, "host1");
                     EXPECT_EQ(o.port, 5901);
                     EXPECT_FALSE(o.viaRepeater);
                     EXPECT_EQ(o.password, "pw");
                     EXPECT_EQ(o.className, "vnc_Lab");
                     EXPECT_TRUE(o.noStatus && o.directX && o.noBorder && o.noToolbar);
                     EXPECT_TRUE(o.viewOnly && o.disableClipboard && o.japaneseKeyboard);
                     EXPECT_EQ(o.cursor, ViewerOptions::Cursor::NoRemote);
                     EXPECT_EQ(o.encoding, "Tight");
                     EXPECT_EQ(o.user, "bob");
                     EXPECT_EQ(o.infoMessage, "Hello world");
                     EXPECT_EQ(o.encryptionPlugin, "SecureVNCPlugin");
                 }},
        ParseRow{"a host without a port gets 5900; switches are off by default",
                 {"host1", "-password", "pw"},
                 [](const ViewerOptions& o) {
                     EXPECT_EQ(o.port, 5900);
                     EXPECT_FALSE(o.viewOnly || o.noBorder || o.disableClipboard);
                     EXPECT_EQ(o.cursor, ViewerOptions::Cursor::RemoteShape);
                     EXPECT_EQ(o.className, "vncviewer");
                     EXPECT_EQ(o.parentWindow, 0U) << "a top-level window of its own";
                 }},
        ParseRow{"the window to embed into, in decimal as the manager writes it or in hex",
                 {"-parent", "62914565", "host1", "-PARENT", "0x3C00006"},
                 [](const ViewerOptions& o) { EXPECT_EQ(o.parentWindow, 0x3c00006U); }},
        ParseRow{"a value is the next word, even one that looks like an option",
                 {"-password", "-nostatus", "-classname", "-viewOnly", "--", "host1"},
                 [](const ViewerOptions& o) {
                     EXPECT_EQ(o.password, "-nostatus");
                     EXPECT_FALSE(o.noStatus);
                     EXPECT_EQ(o.className, "-viewOnly");
                     EXPECT_FALSE(o.viewOnly);
                     EXPECT_EQ(o.host, "host1");
                 }},
        ParseRow{"after -- a word that looks like an option is the server",
                 {"-passwordfd", "0", "--", "-JapKeyboard"},
                 [](const ViewerOptions& o) {
                     EXPECT_EQ(o.host, "-JapKeyboard");
                     EXPECT_FALSE(o.japaneseKeyboard);
                     EXPECT_EQ(o.passwordDescriptor, 0);
                 }},
        ParseRow{"the repeater form with a blank after -proxy",
                 {"-proxy", "rep.example:5500", "ID:123456789", "-password", "pw"},
                 [](const ViewerOptions& o) {
                     EXPECT_TRUE(o.viaRepeater);
                     EXPECT_EQ(o.host, "rep.example");
                     EXPECT_EQ(o.port, 5500);
                     EXPECT_EQ(o.repeaterId, "ID:123456789");
                 }},
        ParseRow{"the repeater joined to -proxy, without a port",
                 {"-proxyrep.example", "ID:42"},
                 [](const ViewerOptions& o) {
                     EXPECT_EQ(o.host, "rep.example");
                     EXPECT_EQ(o.port, 5901);
                     EXPECT_EQ(o.repeaterId, "ID:42");
                 }},
        ParseRow{"options ignore case; -nocursorshape draws the local cursor only",
                 {"HOST", "-VIEWONLY", "-NoCursorShape", "-CLASSNAME", "vnc_x"},
                 [](const ViewerOptions& o) {
                     EXPECT_TRUE(o.viewOnly);
                     EXPECT_EQ(o.cursor, ViewerOptions::Cursor::LocalOnly);
                     EXPECT_EQ(o.className, "vnc_x");
                 }},
        ParseRow{"values with blanks are one word each",
                 {"host", "-password", "two words", "-classname", "vnc_Lab Room", "-user", ""},
                 [](const ViewerOptions& o) {
                     EXPECT_EQ(o.password, "two words");
                     EXPECT_EQ(o.className, "vnc_Lab Room");
                     EXPECT_EQ(o.user, "");
                 }},
        ParseRow{"an IPv6 address in brackets with a port",
                 {"[::1]:5905"},
                 [](const ViewerOptions& o) {
                     EXPECT_EQ(o.host, "::1");
                     EXPECT_EQ(o.port, 5905);
                 }},
        ParseRow{"a Unix socket's path is the server whole, a colon in it included",
                 {"--", "/run/user/0/corvisto-manager/ssh:a.sock"},
                 [](const ViewerOptions& o) {
                     EXPECT_EQ(o.host, "/run/user/0/corvisto-manager/ssh:a.sock");
                 }}));

struct ErrorRow {
    const char* why;
    QStringList words;
    const char* messagePart;
};

class ParseErrorTest : public ::testing::TestWithParam<ErrorRow> {};

TEST_P(ParseErrorTest, NamesTheProblemAndNeverThePassword) {
    const CommandLine::Result result = CommandLine::Parse(GetParam().words);
    EXPECT_TRUE(result.error.contains(QLatin1String(GetParam().messagePart)))
        << GetParam().why << ": " << result.error.toStdString();
    EXPECT_FALSE(result.error.contains(QLatin1String("hunter")));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ParseErrorTest,
    ::testing::Values(
        ErrorRow{"unknown option", {"host", "-fullscreen"}, "unknown option \"-fullscreen\""},
        ErrorRow{"value missing at the end", {"host", "-classname"}, "-classname needs a value"},
        ErrorRow{"a password descriptor that is no number",
                 {"host", "-passwordfd", "hunter"},
                 "-passwordfd needs a descriptor number"},
        ErrorRow{"a word after -- is read as an address",
                 {"--", "-x:0"},
                 "invalid server address \"-x:0\""},
        ErrorRow{"no server", {"-password", "hunter2"}, "no server given"},
        ErrorRow{"two servers", {"a", "b"}, "more than one server"},
        ErrorRow{"a class name takes one word only",
                 {"host", "-classname", "vnc_A", "-fullscreen"},
                 "unknown option \"-fullscreen\""},
        ErrorRow{"a parent window that is no number",
                 {"host", "-parent", "-viewOnly"},
                 "-parent needs a window id"},
        ErrorRow{"a parent window of 0", {"host", "-parent", "0"}, "-parent needs a window id"},
        ErrorRow{"a parent window beyond 32 bits",
                 {"host", "-parent", "0x100000000"},
                 "-parent needs a window id"},
        ErrorRow{"port out of range", {"host:70000"}, "invalid server address"},
        ErrorRow{"-proxy without the ID", {"-proxy", "rep:5500"}, "-proxy needs"},
        ErrorRow{"a server and a repeater", {"host", "-proxy", "rep", "ID:1"}, "not both"}));

TEST(CommandLineTest, ReportsWhichWordHoldsThePassword) {
    EXPECT_EQ(
        CommandLine::Parse({"host", "-classname", "vnc_A", "-password", "hunter 2", "-nostatus"})
            .passwordWord,
        4);
    EXPECT_EQ(CommandLine::Parse({"host", "-passwordfd", "0"}).passwordWord, -1);
}

// What the manager writes into the viewer's standard input comes back as the password, exactly.
TEST(CommandLineTest, ReadsThePasswordFromADescriptorLessOneClosingLineBreak) {
    struct Row {
        const char* why;
        QByteArray written;
        QString expected;
    };
    const Row rows[] = {
        {"as the manager writes it", "-viewOnly\n", "-viewOnly"},
        {"by hand, without a line break", "pw", "pw"},
        {"a password's own last line break survives the manager's", "two\nlines\n\n",
         "two\nlines\n"},
        {"empty", "\n", ""},
        {"a NUL inside", QByteArray("a\0b\n", 4), QString(u"a\u0000b"_qs)},
        {"blanks, quotes and backslashes", "\" \\\" x \\\n", "\" \\\" x \\"},
        {"UTF-8", "p\xc3\xa4ss\n", u"p\u00e4ss"_qs},
    };
    for (const Row& row : rows) {
        int pipe[2];
        ASSERT_EQ(::pipe(pipe), 0);
        ASSERT_EQ(::write(pipe[1], row.written.constData(), row.written.size()),
                  row.written.size());
        ::close(pipe[1]);
        EXPECT_EQ(CommandLine::ReadPassword(pipe[0]), row.expected) << row.why;
        EXPECT_EQ(::fcntl(pipe[0], F_GETFD), -1) << row.why << ": the descriptor is closed";
    }
}

TEST(CommandLineTest, RefusesAPasswordThatNeverEndsOrCannotBeRead) {
    ::signal(SIGPIPE, SIG_IGN);
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    std::thread writer([out = pipe[1]] {
        const QByteArray chunk(4096, 'x');
        // Stops once the reader has given up and closed its end.
        while (::write(out, chunk.constData(), chunk.size()) > 0) {
        }
        ::close(out);
    });
    EXPECT_EQ(CommandLine::ReadPassword(pipe[0]), std::nullopt);
    writer.join();
    EXPECT_EQ(CommandLine::ReadPassword(-1), std::nullopt);
}

TEST(CommandLineTest, ScrubOverwritesTheArgumentInPlace) {
    char argument[] = "hunter2";
    CommandLine::Scrub(argument);
    EXPECT_EQ(std::memcmp(argument, "\0\0\0\0\0\0\0\0", sizeof argument), 0);
}

} // namespace

namespace {

// The manager's arguments for a session, read by the viewer: every value comes back exactly, in
// its own option, and switches nothing else on. A value with a NUL cannot be passed at all; the
// launch refuses it (ViewerProcessTest).
TEST(CommandLineTest, EverySessionValueReachesTheViewerExactlyAndAloneThroughTheArguments) {
    const QString values[] = {
        u"-viewOnly"_qs,
        u"-JAPKEYBOARD"_qs,
        u"-password"_qs,
        u"-user"_qs,
        u"--"_qs,
        u"-"_qs,
        u"-proxy"_qs,
        u"-proxyhost ID:1"_qs,
        u"two  blanks "_qs,
        u"\"quoted\""_qs,
        uR"(back\slash\)"_qs,
        uR"(\"\\")"_qs,
        u"\t"_qs,
        u"-passwordfd"_qs,
        u"host2"_qs,
    };
    for (const QString& value : values) {
        SessionRecord record;
        record.host = u"host1:5901"_qs;
        record.user = value;
        record.encoder = value;
        record.notification = value;
        record.useEncryption = true;
        record.encryptionPlugin = value;
        const QStringList arguments = ViewerCommandLine::Arguments(value, record);
        const CommandLine::Result parsed = CommandLine::Parse(arguments);
        ASSERT_TRUE(parsed.error.isEmpty())
            << value.toStdString() << ": " << parsed.error.toStdString();
        const ViewerOptions& o = parsed.options;
        EXPECT_EQ(o.user, value);
        EXPECT_EQ(o.encoding, value);
        EXPECT_EQ(o.infoMessage, value);
        EXPECT_EQ(o.encryptionPlugin, value);
        EXPECT_EQ(o.className, u"vnc_"_qs + value);
        EXPECT_EQ(o.host, u"host1"_qs);
        EXPECT_EQ(o.port, 5901);
        EXPECT_FALSE(o.viaRepeater);
        EXPECT_TRUE(o.password.isEmpty()) << "no password among the arguments";
        EXPECT_EQ(o.passwordDescriptor, 0);
        EXPECT_FALSE(o.viewOnly || o.japaneseKeyboard || o.disableClipboard);
        EXPECT_EQ(o.cursor, ViewerOptions::Cursor::RemoteShape);

        record.useRepeater = true;
        record.repeater = u"rep:5500"_qs;
        record.idNumber = value;
        const CommandLine::Result viaRepeater =
            CommandLine::Parse(ViewerCommandLine::Arguments(u"R"_qs, record));
        ASSERT_TRUE(viaRepeater.error.isEmpty()) << value.toStdString();
        EXPECT_EQ(viaRepeater.options.repeaterId, value);
        EXPECT_EQ(viaRepeater.options.host, u"rep"_qs);
    }
}

TEST(CommandLineTest, TheHostWindowTheManagerNamesReachesTheViewer) {
    SessionRecord record;
    record.host = u"host1"_qs;
    for (const quintptr window : {quintptr{0x3c00005}, quintptr{0xffffffff}}) {
        const CommandLine::Result parsed =
            CommandLine::Parse(ViewerCommandLine::Arguments(u"S"_qs, record, window));
        ASSERT_TRUE(parsed.error.isEmpty()) << parsed.error.toStdString();
        EXPECT_EQ(parsed.options.parentWindow, window);
    }
    EXPECT_EQ(
        CommandLine::Parse(ViewerCommandLine::Arguments(u"S"_qs, record)).options.parentWindow, 0U)
        << "none named: a top-level window";
}

TEST(CommandLineTest, ThePictureQualityReachesTheViewerOnlyWithinItsLevels) {
    struct Row {
        const char* why;
        int jpegQuality;
        int compressLevel;
        int shownQuality;
        int shownLevel;
    };
    const Row rows[] = {
        {"both levels", 4, 9, 4, 9},
        {"the lowest", 0, 0, 0, 0},
        {"a stored value beyond the levels leaves the viewer's own", 12, -1, -1, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        SessionRecord record;
        record.host = u"host1"_qs;
        record.jpegQuality = row.jpegQuality;
        record.compressLevel = row.compressLevel;
        const CommandLine::Result parsed =
            CommandLine::Parse(ViewerCommandLine::Arguments(u"S"_qs, record));
        ASSERT_TRUE(parsed.error.isEmpty()) << parsed.error.toStdString();
        EXPECT_EQ(parsed.options.jpegQuality, row.shownQuality);
        EXPECT_EQ(parsed.options.compressLevel, row.shownLevel);
    }
    for (const char* level : {"10", "-1", "high", ""}) {
        const CommandLine::Result parsed =
            CommandLine::Parse({u"-quality"_qs, QString::fromLatin1(level), u"host1"_qs});
        EXPECT_TRUE(parsed.error.contains(u"-quality"_qs)) << level;
    }
}

TEST(CommandLineTest, EmptyValuesAreLeftOutOrPassedAsEmptyWords) {
    SessionRecord record;
    record.host = u"host1"_qs;
    record.encoder.clear();
    record.useEncryption = true;
    const QStringList arguments = ViewerCommandLine::Arguments(u"S"_qs, record);
    EXPECT_FALSE(arguments.contains(u"-encoding"_qs));
    EXPECT_FALSE(arguments.contains(u"-user"_qs));
    EXPECT_FALSE(arguments.contains(u"-InfoMsg"_qs));
    const CommandLine::Result parsed = CommandLine::Parse(arguments);
    ASSERT_TRUE(parsed.error.isEmpty()) << parsed.error.toStdString();
    EXPECT_TRUE(parsed.options.encryptionPlugin.isEmpty());
    EXPECT_EQ(parsed.options.host, u"host1"_qs);

    record.host.clear();
    EXPECT_FALSE(CommandLine::Parse(ViewerCommandLine::Arguments(u"S"_qs, record)).error.isEmpty())
        << "an empty server is refused, not skipped";
}

} // namespace
