#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <variant>

// The messages of a viewer's control channel (docs/viewer-protocol.md): the viewer tells its
// manager the state of its connection and when its question about a certificate waits for the
// user, and the manager asks it to connect again, with new credentials when the user gave some.
// Each message is one JSON object in one packet of a SOCK_SEQPACKET socket pair, free of any
// process or window here, so that every rule is tested on plain values.
//
// Text from the server (its reason, the desktop's name) travels as a JSON string, never as a key
// or markup. A password crosses only in a Connect, which goes from the manager to the viewer.
class ConnectionMessage {
public:
    // A packet carries it as "v"; one of another version is not understood.
    static constexpr int Version = 1;
    // Longer packets are dropped: no reason or password comes near it.
    static constexpr qsizetype MaxPacket = 64 * 1024;

    enum class State {
        // text: the address dialled.
        Connecting,
        // text: the remote desktop's name.
        Connected,
        // The host refused the connection: it is up, but no server listens there (yet).
        Refused,
        // No connection could be made otherwise (no answer, no route, no such name): nothing
        // reached a server.
        Unreachable,
        // A connection was made but its handshake failed.
        Failed,
        // The server refused the password (or the user and password); userAsked tells whether
        // it asked for a user name too.
        AuthenticationFailed,
        // The user refused the server's certificate, or it is not the one kept for the host.
        CertificateRefused,
        // An encrypted connection was asked for and the server offers none.
        EncryptionRefused,
        // An established connection ended.
        Lost,
    };

    // Viewer to manager, at every change of the connection's state; text is the reason as the
    // viewer puts it.
    struct StateReport {
        State state = State::Connecting;
        QString text;
        bool userAsked = false;
        bool operator==(const StateReport&) const = default;
    };
    // Viewer to manager, when the viewer's question about a certificate comes up (waiting) and when
    // it has been answered: meanwhile the keyboard is the question's, which the manager leaves it.
    struct Question {
        bool waiting = false;
        bool operator==(const Question&) const = default;
    };
    // Manager to viewer: end the connection there is, if any, and connect anew; with the
    // credentials given, else with the last ones.
    struct Connect {
        std::optional<QString> user;
        std::optional<QString> password;
        bool operator==(const Connect&) const = default;
    };

    using Message = std::variant<StateReport, Question, Connect>;

    static QByteArray Encode(const Message& message);
    // Nothing when the packet is not valid JSON, of another version, of an unknown kind or state,
    // or lacks a field or holds one of the wrong type.
    static std::optional<Message> Decode(const QByteArray& packet);
    static QString StateName(State state);

    ConnectionMessage() = delete;
};
