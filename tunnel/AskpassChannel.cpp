#include "AskpassChannel.h"

#include "AskpassWire.h"
#include "SshTunnelRules.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// How far up the process tree an asker may be from ssh: its askpass program, or a jump host's
// ssh's.
constexpr int MaxGenerations = 8;

std::optional<ucred> PeerOf(qintptr descriptor) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return std::nullopt;
    return peer;
}

bool DescendsFrom(qint64 pid, qint64 ancestor) {
    for (int generation = 0; generation < MaxGenerations && pid > 1; ++generation) {
        QFile stat(u"/proc/%1/stat"_qs.arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const std::optional<qint64> parent = SshTunnelRules::ParentInStat(stat.readAll());
        if (!parent)
            return false;
        if (*parent == ancestor)
            return true;
        pid = *parent;
    }
    return false;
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
    const std::optional<ucred> peer = PeerOf(socket->socketDescriptor());
    if (!peer || peer->uid != ::geteuid() ||
        (ancestor_ > 0 && !DescendsFrom(peer->pid, ancestor_))) {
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
