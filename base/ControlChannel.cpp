#include "ControlChannel.h"

#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

ControlChannel::ControlChannel(int descriptor, QObject* parent)
    : QObject(parent)
    , descriptor_(descriptor) {
    if (descriptor_ < 0)
        return;
    notifier_ = new QSocketNotifier(descriptor_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &ControlChannel::Read);
}

ControlChannel::~ControlChannel() {
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

std::pair<int, int> ControlChannel::MakePair() {
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) == -1)
        return {-1, -1};
    return {ends[0], ends[1]};
}

bool ControlChannel::Send(const ConnectionMessage::Message& message) {
    if (descriptor_ < 0)
        return false;
    QByteArray packet = ConnectionMessage::Encode(message);
    ssize_t sent = -1;
    do {
        // No SIGPIPE for an end that has gone: that is Closed, in time.
        sent = ::send(descriptor_, packet.constData(), static_cast<std::size_t>(packet.size()),
                      MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (sent == -1 && errno == EINTR);
    // A packet may hold a password.
    explicit_bzero(packet.data(), static_cast<std::size_t>(packet.size()));
    return sent == packet.size();
}

void ControlChannel::Read() {
    QByteArray packet(ConnectionMessage::MaxPacket + 1, Qt::Uninitialized);
    for (;;) {
        const ssize_t received =
            ::recv(descriptor_, packet.data(), static_cast<std::size_t>(packet.size()),
                   MSG_DONTWAIT | MSG_TRUNC);
        if (received == -1 && errno == EINTR)
            continue;
        if (received == -1 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (received <= 0) {
            Close();
            break;
        }
        // A packet longer than the buffer was cut: it is dropped whole.
        if (received <= ConnectionMessage::MaxPacket) {
            const std::optional<ConnectionMessage::Message> message =
                ConnectionMessage::Decode(packet.left(received));
            if (message)
                Q_EMIT Received(*message);
        }
        // A receiver may have closed the channel.
        if (descriptor_ < 0)
            break;
    }
    explicit_bzero(packet.data(), static_cast<std::size_t>(packet.size()));
}

void ControlChannel::Close() {
    if (descriptor_ < 0)
        return;
    notifier_->setEnabled(false);
    notifier_->deleteLater();
    notifier_ = nullptr;
    ::close(descriptor_);
    descriptor_ = -1;
    Q_EMIT Closed();
}
