#include "CommandLine.h"

#include <cstring>
#include <gtest/gtest.h>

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
                 }},
        ParseRow{"an empty password leaves no word: the next option is not taken for it",
                 {"host1", "-password", "-nostatus", "-classname", "vnc_A"},
                 [](const ViewerOptions& o) {
                     EXPECT_TRUE(o.password.isEmpty());
                     EXPECT_TRUE(o.noStatus);
                     EXPECT_EQ(o.className, "vnc_A");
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
        ParseRow{"unquoted values with blanks run to the next option",
                 {"host", "-password", "two", "words", "-x", "-nostatus", "-classname", "vnc_Lab",
                  "Room", "-user", "Jo", "Ann"},
                 [](const ViewerOptions& o) {
                     EXPECT_EQ(o.password, "two words -x");
                     EXPECT_TRUE(o.noStatus);
                     EXPECT_EQ(o.className, "vnc_Lab Room");
                     EXPECT_EQ(o.user, "Jo Ann");
                 }},
        ParseRow{
            "an IPv6 address in brackets with a port", {"[::1]:5905"}, [](const ViewerOptions& o) {
                EXPECT_EQ(o.host, "::1");
                EXPECT_EQ(o.port, 5905);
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
        ErrorRow{"value missing before the next option",
                 {"host", "-encoding", "-viewOnly"},
                 "-encoding needs a value"},
        ErrorRow{"no server", {"-password", "hunter2"}, "no server given"},
        ErrorRow{"two servers", {"a", "b"}, "more than one server"},
        ErrorRow{"a class name takes no word that looks like an option",
                 {"host", "-classname", "vnc_A", "-fullscreen"},
                 "unknown option \"-fullscreen\""},
        ErrorRow{"port out of range", {"host:70000"}, "invalid server address"},
        ErrorRow{"-proxy without the ID", {"-proxy", "rep:5500"}, "-proxy needs"},
        ErrorRow{"a server and a repeater", {"host", "-proxy", "rep", "ID:1"}, "not both"}));

TEST(CommandLineTest, ReportsWhichWordsHoldThePassword) {
    const CommandLine::Result result = CommandLine::Parse(
        {"host", "-classname", "vnc_A", "-password", "hunter", "2", "-nostatus"});
    EXPECT_EQ(result.passwordWords, QList<int>({4, 5}));
    EXPECT_TRUE(CommandLine::Parse({"host", "-password"}).passwordWords.isEmpty());
}

TEST(CommandLineTest, ScrubOverwritesTheArgumentInPlace) {
    char argument[] = "hunter2";
    CommandLine::Scrub(argument);
    EXPECT_EQ(std::memcmp(argument, "\0\0\0\0\0\0\0\0", sizeof argument), 0);
}

} // namespace
