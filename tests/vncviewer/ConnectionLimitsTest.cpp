// A server that stalls, or sends what cannot be read, is reported with what did not come, while a
// server with nothing to send keeps its connection.
#include "HostileServer.h"
#include "RecordedConnection.h"

#include <QtEndian>
#include <gtest/gtest.h>
#include <memory>

namespace {

using namespace std::chrono_literals;

// Short limits, so that the tests need not wait the program's thirty seconds.
constexpr auto Limit = 300ms;
constexpr auto Deadline = 10s;

class ConnectionLimitsTest : public ::testing::Test {
protected:
    void Connect(HostileServer& server) {
        VncConnection::Settings settings;
        settings.host = QStringLiteral("127.0.0.1");
        settings.port = server.Port();
        settings.handshakeLimit = Limit;
        settings.stallLimit = Limit;
        connection_ = std::make_unique<RecordedConnection>(settings);
    }

    bool Reached(VncConnection::State state, std::chrono::milliseconds timeout = Deadline) {
        return connection_->Reached(state, timeout);
    }
    QString DetailOf(VncConnection::State state) const { return connection_->DetailOf(state); }

    std::unique_ptr<RecordedConnection> connection_;
};

// A framebuffer update that announces one raw 64x48 rectangle and then breaks off.
QByteArray HalfAnUpdate() {
    QByteArray update(16, '\0');
    qToBigEndian<quint16>(1, update.data() + 2);
    qToBigEndian<quint16>(64, update.data() + 8);
    qToBigEndian<quint16>(48, update.data() + 10);
    return update + QByteArray(100, '\x7f');
}

TEST_F(ConnectionLimitsTest, AHandshakeThatStopsAfterTheVersionEndsNamingTheHandshake) {
    HostileServer server({{"RFB 003.008\n", 0}});
    Connect(server);
    ASSERT_TRUE(Reached(VncConnection::State::Failed));
    EXPECT_TRUE(DetailOf(VncConnection::State::Failed)
                    .contains(QLatin1String("did not complete the handshake")))
        << DetailOf(VncConnection::State::Failed).toStdString();
    EXPECT_FALSE(connection_->States().contains(VncConnection::State::Connected));
}

TEST_F(ConnectionLimitsTest, AMessageCutOffInTheMiddleEndsTheConnectionSayingSo) {
    std::vector<HostileServer::Step> script = HostileServer::Handshake();
    script.push_back({HalfAnUpdate(), 0});
    HostileServer server(script);
    Connect(server);
    ASSERT_TRUE(Reached(VncConnection::State::Lost));
    EXPECT_TRUE(connection_->States().contains(VncConnection::State::Connected));
    EXPECT_TRUE(DetailOf(VncConnection::State::Lost)
                    .contains(QLatin1String("stopped in the middle of a message")))
        << DetailOf(VncConnection::State::Lost).toStdString();
}

TEST_F(ConnectionLimitsTest, AnUnknownMessageTypeIsNamed) {
    std::vector<HostileServer::Step> script = HostileServer::Handshake();
    script.push_back({QByteArray(1, '\xc8'), 0});
    HostileServer server(script);
    Connect(server);
    ASSERT_TRUE(Reached(VncConnection::State::Lost));
    EXPECT_EQ(DetailOf(VncConnection::State::Lost).toStdString(),
              "the server sent a message of unknown type 200");
}

TEST_F(ConnectionLimitsTest, AServerWithNothingToSendIsNeverCutOff) {
    HostileServer server(HostileServer::Handshake());
    Connect(server);
    ASSERT_TRUE(Reached(VncConnection::State::Connected));
    EXPECT_FALSE(Reached(VncConnection::State::Lost, 10 * Limit))
        << DetailOf(VncConnection::State::Lost).toStdString();
}

TEST_F(ConnectionLimitsTest, KeysThatAServerHeldInsideAMessageNeverReadsEndItAsStalled) {
    // The rest of the update comes a byte at a time, never silent for the stall limit.
    HostileServer server(HostileServer::Handshake(), HalfAnUpdate() + QByteArray(64 * 48 * 4, 'x'));
    VncConnection::Settings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = server.Port();
    connection_ = std::make_unique<RecordedConnection>(settings);
    ASSERT_TRUE(Reached(VncConnection::State::Connected));
    // Inside the update by now.
    EXPECT_FALSE(Reached(VncConnection::State::Lost, 500ms));
    VncConnection& connection = connection_->Connection();
    for (int key = 0; key < VncConnection::MaxQueuedKeys / 2; ++key) {
        connection.SendKey('a', true);
        connection.SendKey('a', false);
    }
    for (int move = 0; move < 100000; ++move)
        connection.SendPointer(QPoint(move % 64, move % 48), 0);
    EXPECT_FALSE(Reached(VncConnection::State::Lost, 300ms))
        << "up to the limit keys wait, and pointer moves take no room";
    connection.SendKey('b', true);
    ASSERT_TRUE(Reached(VncConnection::State::Lost));
    EXPECT_TRUE(DetailOf(VncConnection::State::Lost).contains(QLatin1String("took no input")))
        << DetailOf(VncConnection::State::Lost).toStdString();
}

} // namespace
