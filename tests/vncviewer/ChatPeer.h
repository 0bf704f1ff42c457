#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

// The smallest RFB server that offers text chat, in the test's own process. Neither Xvnc nor
// libvncserver says it offers chat, and a viewer sends chat only to a server that does; this
// one says so, shows a 1 × 1 picture and records the chat it gets. No authentication, one viewer.
class ChatPeer : public QObject {
public:
    // The length values of a chat message that carry no text.
    static constexpr quint32 Open = 0xffffffffu;
    static constexpr quint32 Close = 0xfffffffeu;
    static constexpr quint32 Finished = 0xfffffffdu;

    ChatPeer();

    quint16 Port() const { return server_.serverPort(); }
    // The texts received, and the open/close/finished signals as "<open>", "<close>", "<finished>".
    const QList<QByteArray>& Received() const { return received_; }
    // Sends a chat text, or a signal when text is empty and signal is given.
    void Send(const QByteArray& text);
    void SendSignal(quint32 signal);

private:
    void OnConnection();
    void OnData();
    // Handles one whole client message at the start of in_; false when more bytes are needed.
    bool TakeMessage();
    void SendUpdate();

    enum class Stage { Version, Security, Init, Normal };

    QTcpServer server_;
    QPointer<QTcpSocket> client_;
    Stage stage_ = Stage::Version;
    QByteArray in_;
    bool updateSent_ = false;
    QList<QByteArray> received_;
};
