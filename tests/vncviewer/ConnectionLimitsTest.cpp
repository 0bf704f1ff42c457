// A server that stalls, or sends what cannot be read, is reported with what did not come, while a
// server with nothing to send keeps its connection.
#include "HostileServer.h"
#include "VncConnection.h"
#include "WaitUntil.h"

#include <QtEndian>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Short limits, so that the tests need not wait the program's thirty seconds.
constexpr auto Limit = 300ms;
constexpr auto Deadline = 10s;

class ConnectionLimitsTest : public ::testing::Test {
protected:
    void Connect(HostileServer& server) {
        QObject::connect(&connection_, &VncConnection::StateChanged, &context_,
                         [this](VncConnection::State state, const QString& detail) {
                             states_.append(state);
                             details_.append(detail);
                         });
        VncConnection::Settings settings;
        settings.host = QStringLiteral("127.0.0.1");
        settings.port = server.Port();
        settings.handshakeLimit = Limit;
        settings.stallLimit = Limit;
        connection_.Start(settings);
    }

    bool Reached(VncConnection::State state, std::chrono::milliseconds timeout = Deadline) {
        return WaitUntil([&] { return states_.contains(state); }, timeout);
    }

    QString DetailOf(VncConnection::State state) const {
        const qsizetype at = states_.indexOf(state);
        return at < 0 ? QString() : details_.at(at);
    }

    QObject context_;
    VncConnection connection_;
    QList<VncConnection::State> states_;
    QStringList details_;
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
    EXPECT_FALSE(states_.contains(VncConnection::State::Connected));
}

TEST_F(ConnectionLimitsTest, AMessageCutOffInTheMiddleEndsTheConnectionSayingSo) {
    std::vector<HostileServer::Step> script = HostileServer::Handshake();
    script.push_back({HalfAnUpdate(), 0});
    HostileServer server(script);
    Connect(server);
    ASSERT_TRUE(Reached(VncConnection::State::Lost));
    EXPECT_TRUE(states_.contains(VncConnection::State::Connected));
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

} // namespace
