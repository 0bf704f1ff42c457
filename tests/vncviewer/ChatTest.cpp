// Text chat through a real connection to a server that offers it.
#include "ChatPeer.h"
#include "VncConnection.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(ChatTest, TextGoesBothWaysBoundedAndWithoutControlCharacters) {
    ChatPeer peer;
    VncConnection connection;
    QStringList received;
    bool closed = false;
    // The connection's thread emits: a receiver on this thread gets the signals queued.
    QObject::connect(&connection, &VncConnection::ChatReceived, &connection,
                     [&](const QString& text) { received.append(text); });
    QObject::connect(&connection, &VncConnection::ChatClosed, &connection, [&] { closed = true; });
    VncConnection::Settings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = peer.Port();
    connection.Start(settings);
    // What the server offers comes with its first picture.
    ASSERT_TRUE(WaitUntil([&] { return connection.SupportsChat(); }, 10s));

    connection.OpenChat();
    connection.SendChat(QStringLiteral("hello there \u00e9"));
    const QList<QByteArray> sent{"<open>", "hello there \xc3\xa9"};
    EXPECT_TRUE(WaitUntil([&] { return peer.Received() == sent; })) << peer.Received().size();

    peer.Send("hi\x07 back\nline two");
    peer.Send(QByteArray(VncConnection::MaxChatText + 100, 'x'));
    EXPECT_TRUE(WaitUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received.value(0), QStringLiteral("hi  back\nline two"));
    EXPECT_EQ(received.value(1), QString(VncConnection::MaxChatText, u'x'));

    peer.SendSignal(ChatPeer::Close);
    EXPECT_TRUE(WaitUntil([&] { return closed; }));
    connection.CloseChat();
    EXPECT_TRUE(WaitUntil([&] { return peer.Received().value(2) == "<close>"; }));
}

} // namespace
