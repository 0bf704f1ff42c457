#include "LaunchRequest.h"
#include "TempFiles.h"
#include "UnsavedSessions.h"
#include "VncLink.h"

#include <gtest/gtest.h>

namespace {

struct LinkCase {
    const char* why;
    QString text;
    QString host; // empty: refused
    QString user;
};

TEST(VncLinkTest, LinksAndTypedAddressesGiveAnUnsavedSessionWithoutAPassword) {
    const LinkCase cases[] = {
        {"a typed host", u"127.0.0.1"_qs, u"127.0.0.1"_qs, {}},
        {"a typed host and port, blanks around", u" 127.0.0.1:5901 "_qs, u"127.0.0.1:5901"_qs, {}},
        {"a bare IPv6 address", u"::1"_qs, u"::1"_qs, {}},
        {"a link", u"vnc://127.0.0.1:5902"_qs, u"127.0.0.1:5902"_qs, {}},
        {"the scheme in capitals", u"VNC://127.0.0.1"_qs, u"127.0.0.1"_qs, {}},
        {"a user, percent-encoded", u"vnc://j%C3%B6rg@127.0.0.1"_qs, u"127.0.0.1"_qs, u"jörg"_qs},
        {"a password is dropped", u"vnc://admin:hunter2@[::1]:5903"_qs, u"[::1]:5903"_qs,
         u"admin"_qs},
        {"a path, query and fragment are not ours",
         u"vnc://127.0.0.1:5904/x?y=1#z"_qs,
         u"127.0.0.1:5904"_qs,
         {}},
        {"nothing", u""_qs, {}, {}},
        {"a link without a host", u"vnc://"_qs, {}, {}},
        {"a port beyond 65535", u"127.0.0.1:65536"_qs, {}, {}},
        {"a port that is no number", u"vnc://127.0.0.1:vnc"_qs, {}, {}},
        {"a blank inside", u"127.0.0.1 5900"_qs, {}, {}},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.why);
        QString error;
        const std::optional<SessionRecord> record = VncLink::Parse(c.text, error);
        if (c.host.isEmpty()) {
            EXPECT_FALSE(record);
            EXPECT_FALSE(error.isEmpty());
            continue;
        }
        ASSERT_TRUE(record) << error.toStdString();
        EXPECT_EQ(record->host.toStdString(), c.host.toStdString());
        EXPECT_EQ(record->name.toStdString(), c.host.toStdString()) << "named after its address";
        EXPECT_EQ(record->user.toStdString(), c.user.toStdString());
        EXPECT_TRUE(record->password.isEmpty());
        EXPECT_EQ(record->encoder, QString()) << "the viewer's defaults";
    }
}

class LaunchRequestTest : public TempFiles {};

TEST_F(LaunchRequestTest, ArgumentsBecomeOneLineOfTheHandOverAndBack) {
    WriteBytes(PathOf(u"Büro.vnc"_qs), "[Connection]\nHost=127.0.0.1\n");
    QString error;
    const std::optional<LaunchRequest> file =
        LaunchRequest::FromArguments({u"Büro.vnc"_qs}, PathOf({}), error);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->RequestKind(), LaunchRequest::Kind::File);
    EXPECT_EQ(file->Text(), PathOf(u"Büro.vnc"_qs)) << "absolute: the running copy runs elsewhere";
    const std::optional<LaunchRequest> link =
        LaunchRequest::FromArguments({u"vnc://127.0.0.1:5901"_qs}, PathOf({}), error);
    ASSERT_TRUE(link);
    for (const LaunchRequest& request : {*file, *link}) {
        const QByteArray line = request.Encode();
        EXPECT_FALSE(line.contains('\n'));
        const std::optional<LaunchRequest> back = LaunchRequest::Decode(line);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->Text(), request.Text());
        EXPECT_EQ(back->RequestKind(), request.RequestKind());
    }
    std::optional<SessionRecord> session = file->Session(error);
    ASSERT_TRUE(session) << error.toStdString();
    EXPECT_EQ(session->host, u"127.0.0.1"_qs);

    EXPECT_FALSE(LaunchRequest::FromArguments({}, PathOf({}), error));
    error.clear();
    EXPECT_FALSE(LaunchRequest::FromArguments({u"missing.vnc"_qs}, PathOf({}), error));
    EXPECT_FALSE(error.isEmpty()) << "neither a link nor a file";
    for (const QByteArray& garbage : {QByteArray("raise"), QByteArray("link !!!"),
                                      QByteArray("file cmVsYXRpdmU="),  // "relative"
                                      QByteArray("link aHR0cDovL3g=")}) // "http://x"
        EXPECT_FALSE(LaunchRequest::Decode(garbage)) << garbage.toStdString();
}

TEST_F(LaunchRequestTest, AFileThatGivesNoOneSessionSaysWhy) {
    WriteBytes(PathOf(u"two.csv"_qs), "name,host\nA,127.0.0.1\nB,127.0.0.2\n");
    WriteBytes(PathOf(u"nohost.vnc"_qs), "[Connection]\nPort=5900\n");
    for (const auto& [file, reason] : {std::pair{u"two.csv"_qs, u"more than one session"_qs},
                                       std::pair{u"nohost.vnc"_qs, u"it names no host"_qs}}) {
        QString error;
        const std::optional<LaunchRequest> request =
            LaunchRequest::FromArguments({file}, PathOf({}), error);
        ASSERT_TRUE(request);
        EXPECT_FALSE(request->Session(error));
        EXPECT_TRUE(error.contains(reason)) << error.toStdString();
    }
}

TEST(UnsavedSessionsTest, NamedAfterTheAddressApartFromEveryOtherAndFoundAgain) {
    UnsavedSessions sessions;
    SessionRecord record;
    record.name = record.host = u"127.0.0.1:5901"_qs;
    record.password = u"from the file"_qs;
    const QStringList saved{u"127.0.0.1:5901"_qs, u"127.0.0.1:5901 (2)"_qs};
    const auto taken = [&](const QString& name) { return saved.contains(name); };
    const QString first = sessions.Add(record, taken);
    EXPECT_EQ(first, u"127.0.0.1:5901 (3)"_qs) << "apart from the saved sessions";
    EXPECT_EQ(sessions.Add(record, taken), u"127.0.0.1:5901 (4)"_qs) << "and from its own";
    ASSERT_NE(sessions.Find(first), nullptr);
    EXPECT_EQ(sessions.Find(first)->name, first);
    EXPECT_EQ(sessions.Find(first)->password, u"from the file"_qs);

    const auto open = [&](const QString& name) { return name == first; };
    EXPECT_EQ(sessions.OpenFor(record, open), first) << "the same address again: its tab";
    SessionRecord otherUser = record;
    otherUser.user = u"admin"_qs;
    EXPECT_EQ(sessions.OpenFor(otherUser, open), std::nullopt);
    EXPECT_EQ(sessions.OpenFor(record, [](const QString&) { return false; }), std::nullopt)
        << "a tab that closed is no longer open";
    sessions.Forget(first);
    EXPECT_EQ(sessions.Find(first), nullptr);
    sessions.Forget(first); // twice changes nothing
}

} // namespace
