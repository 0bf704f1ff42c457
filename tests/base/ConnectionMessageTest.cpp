// The control channel's messages: every one survives its way through a packet, and a packet that
// is not one of them is no message at all.
#include "ConnectionMessage.h"

#include <gtest/gtest.h>

namespace {

using Message = ConnectionMessage::Message;
using State = ConnectionMessage::State;

TEST(ConnectionMessageTest, EachMessageComesThroughAsItWasSent) {
    const Message messages[] = {
        ConnectionMessage::StateReport{State::Connecting, u"Connecting to 127.0.0.1:5901..."_qs},
        ConnectionMessage::StateReport{State::Connected, u"desk \"1\" <b>"_qs},
        ConnectionMessage::StateReport{State::Refused, u"Connection failed: refused"_qs},
        ConnectionMessage::StateReport{State::Unreachable, u"Connection failed: cannot reach"_qs},
        ConnectionMessage::StateReport{State::Failed, {}},
        // The server's reason may hold line breaks and any character.
        ConnectionMessage::StateReport{State::AuthenticationFailed, u"line\nbreak \u00e9\u4e2d"_qs,
                                       true},
        ConnectionMessage::StateReport{State::CertificateRefused, u"x"_qs},
        ConnectionMessage::StateReport{State::EncryptionRefused, u"y"_qs},
        ConnectionMessage::StateReport{State::Lost, u"Connection lost: gone"_qs},
        ConnectionMessage::Question{true},
        ConnectionMessage::Question{false},
        // No credentials: the last ones again.
        ConnectionMessage::Connect{},
        ConnectionMessage::Connect{std::nullopt, u"pa\"ss\n\\word"_qs},
        // An empty user is a user given, not none.
        ConnectionMessage::Connect{QString(u""_qs), u"secret"_qs},
    };
    for (const Message& message : messages) {
        const QByteArray packet = ConnectionMessage::Encode(message);
        SCOPED_TRACE(packet.toStdString());
        EXPECT_FALSE(packet.contains('\n')) << "one compact object";
        const std::optional<Message> decoded = ConnectionMessage::Decode(packet);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_TRUE(*decoded == message);
    }
}

TEST(ConnectionMessageTest, APacketThatIsNoMessageIsSkipped) {
    const char* const packets[] = {
        "",
        "not json",
        "[1,2]",
        // Another version, or none.
        R"({"v":2,"kind":"connect"})",
        R"({"kind":"connect"})",
        R"({"v":"1","kind":"connect"})",
        // Unknown kind or state.
        R"({"v":1,"kind":"close"})",
        R"({"v":1,"kind":"state","state":"sleeping","text":"","userAsked":false})",
        // A field missing or of the wrong type.
        R"({"v":1,"kind":"state","state":"lost","userAsked":false})",
        R"({"v":1,"kind":"state","state":"lost","text":5,"userAsked":false})",
        R"({"v":1,"kind":"state","state":"lost","text":"","userAsked":"yes"})",
        R"({"v":1,"kind":"connect","password":7})",
        R"({"v":1,"kind":"connect","user":null})",
        R"({"v":1,"kind":"question"})",
        R"({"v":1,"kind":"question","waiting":1})",
    };
    for (const char* packet : packets)
        EXPECT_FALSE(ConnectionMessage::Decode(QByteArray(packet)).has_value()) << packet;

    QByteArray huge = R"({"v":1,"kind":"connect","password":")";
    huge += QByteArray(ConnectionMessage::MaxPacket, 'x') + "\"}";
    EXPECT_FALSE(ConnectionMessage::Decode(huge).has_value()) << "beyond the packet limit";
}

} // namespace
