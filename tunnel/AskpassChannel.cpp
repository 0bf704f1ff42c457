#include "AskpassChannel.h"

#include "AskpassWire.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool FromThisUser(qintptr descriptor) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           peer.uid == ::geteuid();
}

void Wipe(QByteArray& bytes) {
    if (!bytes.isEmpty())
        explicit_bzero(bytes.data(), static_cast<std::size_t>(bytes.size()));
    bytes.clear();
}

} // namespace

AskpassChannel::AskpassChannel(QString path, Ask ask, QObject* parent)
    : QObject(parent)
    , path_(std::move(path))
    , ask_(std::move(ask)) {}

AskpassChannel::~AskpassChannel() = default;

QString AskpassChannel::Listen() {
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(path_);
    if (!server_->listen(path_))
        return u"The askpass channel %1 cannot be opened: %2."_qs.arg(path_,
                                                                      server_->errorString());
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection())
            Take(socket);
    });
    return {};
}

void AskpassChannel::Take(QLocalSocket* socket) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!FromThisUser(socket->socketDescriptor())) {
        socket->abort();
        return;
    }
    // One request per connection: what comes after it is not read.
    struct Request {
        QByteArray bytes;
        bool asked = false;
    };
    auto request = std::make_shared<Request>();
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, request] {
        if (request->asked)
            return;
        request->bytes.append(socket->readAll());
        if (request->bytes.size() < static_cast<qsizetype>(AskpassWire::LengthBytes))
            return;
        const auto* size = reinterpret_cast<const unsigned char*>(request->bytes.constData());
        const std::size_t length = (std::size_t{size[0]} << 24) | (std::size_t{size[1]} << 16) |
                                   (std::size_t{size[2]} << 8) | std::size_t{size[3]};
        if (length > AskpassWire::MaxPayload) {
            socket->abort();
            return;
        }
        if (static_cast<std::size_t>(request->bytes.size()) < AskpassWire::LengthBytes + length)
            return;
        request->asked = true;
        const QByteArray payload =
            request->bytes.mid(AskpassWire::LengthBytes, static_cast<qsizetype>(length));
        const qsizetype lineBreak = payload.indexOf('\n');
        const SshQuestion question =
            lineBreak < 0 ? SshQuestion::Read({}, payload)
                          : SshQuestion::Read(payload.left(lineBreak), payload.mid(lineBreak + 1));
        // The dialog runs an event loop of its own, in which the program may go, and this channel
        // with its tab.
        const QPointer<QLocalSocket> guard(socket);
        const QPointer<AskpassChannel> self(this);
        // A copy: the channel, and its function, may go while the dialog is open.
        const Ask ask = ask_;
        std::optional<QByteArray> answer =
            question.kind == SshQuestion::Kind::Notice ? std::nullopt : ask(question);
        if (!self || !guard)
            return;
        QByteArray reply(1, answer ? AskpassWire::Answered : AskpassWire::Refused);
        if (answer)
            reply += *answer;
        socket->write(reply);
        socket->disconnectFromServer();
        Wipe(reply);
        if (answer)
            Wipe(*answer);
    });
}
