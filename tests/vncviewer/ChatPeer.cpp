#include "ChatPeer.h"

#include <QtEndian>
#include <utility>

namespace {

constexpr quint8 TextChat = 11;

QByteArray Word(quint16 value) {
    QByteArray bytes(2, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

QByteArray Long(quint32 value) {
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

QByteArray ChatMessage(quint32 length, const QByteArray& text = {}) {
    return QByteArray(1, static_cast<char>(TextChat)) + QByteArray(3, '\0') + Long(length) + text;
}

} // namespace

ChatPeer::ChatPeer() {
    connect(&server_, &QTcpServer::newConnection, this, &ChatPeer::OnConnection);
    server_.listen(QHostAddress::LocalHost, 0);
}

void ChatPeer::OnConnection() {
    client_ = server_.nextPendingConnection();
    connect(client_, &QTcpSocket::readyRead, this, &ChatPeer::OnData);
    client_->write("RFB 003.008\n");
}

void ChatPeer::Send(const QByteArray& text) {
    client_->write(ChatMessage(static_cast<quint32>(text.size()), text));
}

void ChatPeer::SendSignal(quint32 signal) {
    client_->write(ChatMessage(signal));
}

void ChatPeer::OnData() {
    in_ += client_->readAll();
    while (TakeMessage()) {
    }
}

bool ChatPeer::TakeMessage() {
    const auto take = [this](qsizetype size) {
        if (in_.size() < size) {
            return false;
        }
        in_.remove(0, size);
        return true;
    };
    switch (stage_) {
    case Stage::Version:
        if (!take(12)) {
            return false;
        }
        // One security type: None.
        client_->write(QByteArray("\x01\x01", 2));
        stage_ = Stage::Security;
        return true;
    case Stage::Security:
        if (!take(1)) {
            return false;
        }
        client_->write(Long(0));
        stage_ = Stage::Init;
        return true;
    case Stage::Init: {
        if (!take(1)) {
            return false;
        }
        // 1 × 1, 32 bits per pixel, depth 24, little-endian true colour, red at bit 16.
        const QByteArray format("\x20\x18\x00\x01\x00\xff\x00\xff\x00\xff\x10\x08\x00\x00\x00\x00",
                                16);
        const QByteArray name("chat peer");
        client_->write(Word(1) + Word(1) + format + Long(static_cast<quint32>(name.size())) + name);
        stage_ = Stage::Normal;
        return true;
    }
    case Stage::Normal:
        break;
    }
    if (in_.isEmpty()) {
        return false;
    }
    switch (static_cast<quint8>(in_[0])) {
    case 0: // SetPixelFormat
        return take(20);
    case 2: // SetEncodings
        return in_.size() >= 4 && take(4 + 4 * qFromBigEndian<quint16>(in_.constData() + 2));
    case 3: // FramebufferUpdateRequest
        if (!take(10)) {
            return false;
        }
        SendUpdate();
        return true;
    case 4: // KeyEvent
        return take(8);
    case 5: // PointerEvent
        return take(6);
    case 6: // ClientCutText
        return in_.size() >= 8 && take(8 + qFromBigEndian<quint32>(in_.constData() + 4));
    case TextChat: {
        if (in_.size() < 8) {
            return false;
        }
        const auto length = qFromBigEndian<quint32>(in_.constData() + 4);
        if (length == Open || length == Close || length == Finished) {
            received_.append(length == Open    ? "<open>"
                             : length == Close ? "<close>"
                                               : "<finished>");
            return take(8);
        }
        if (in_.size() < 8 + static_cast<qsizetype>(length)) {
            return false;
        }
        received_.append(in_.mid(8, length));
        return take(8 + length);
    }
    default:
        // Anything else is beyond this peer: the viewer sent something it should not have.
        received_.append("<unexpected message " + QByteArray::number(static_cast<quint8>(in_[0])) +
                         ">");
        client_->disconnectFromHost();
        in_.clear();
        return false;
    }
}

void ChatPeer::SendUpdate() {
    if (std::exchange(updateSent_, true)) {
        return;
    }
    // The messages this server takes and sends, one bit per message type: the RFB basics and
    // text chat (11), nothing else.
    QByteArray supported(64, '\0');
    supported[0] = static_cast<char>(0x7f);
    supported[1] = 0x08;
    supported[32] = 0x0f;
    supported[33] = 0x08;
    const QByteArray supportedRect =
        Word(0) + Word(0) + Word(64) + Word(0) + Long(0xfffe0001u) + supported;
    // One red pixel, little-endian as the format says.
    const QByteArray pixelRect =
        Word(0) + Word(0) + Word(1) + Word(1) + Long(0) + QByteArray("\x00\x00\xff\x00", 4);
    client_->write(QByteArray("\x00\x00", 2) + Word(2) + supportedRect + pixelRect);
}
