#include "FileTransferSession.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <utility>

namespace {

using Protocol = FileTransferProtocol;

// A folder listing larger than this is cut off; nobody scrolls through more.
constexpr qsizetype MaxEntries = 100000;
// Packets handed to the connection ahead of the network.
constexpr qint64 MaxQueuedBytes = 32 * Protocol::PacketSize;

QString Quoted(const QByteArray& remote) {
    return QStringLiteral("\u201c%1\u201d").arg(Protocol::Display(remote));
}

} // namespace

FileTransferSession::FileTransferSession(VncConnection& connection, QObject* parent)
    : QObject(parent)
    , connection_(connection) {
    silence_.setSingleShot(true);
    silence_.setInterval(SilenceMs);
    connect(&silence_, &QTimer::timeout, this,
            [this] { End(false, QStringLiteral("The server did not answer.")); });
    connect(&pump_, &QTimer::timeout, this, &FileTransferSession::SendPackets);
    connect(&connection_, &VncConnection::FileTransferReceived, this,
            &FileTransferSession::OnMessage);
    connect(&connection_, &VncConnection::StateChanged, this, [this](VncConnection::State state) {
        if (state != VncConnection::State::Connected && Busy()) {
            End(false, QStringLiteral("The connection to the server ended."));
        }
    });
}

FileTransferSession::~FileTransferSession() {
    if (state_ == State::Fetching || state_ == State::Sending) {
        connection_.SendFileTransfer(Protocol::AbortMessage());
    }
}

QString FileTransferSession::LocalTarget(const QString& localFolder, const QByteArray& remoteName) {
    const QString name = Protocol::LocalFileName(remoteName);
    if (name.isEmpty()) {
        return {};
    }
    const QDir folder(localFolder);
    const QFileInfo info(name);
    const QString base = info.completeBaseName().isEmpty() ? name : info.completeBaseName();
    const QString suffix = info.completeBaseName().isEmpty() || info.suffix().isEmpty()
                               ? QString()
                               : QStringLiteral(".") + info.suffix();
    QString path = folder.filePath(name);
    // A link that points nowhere holds its name too.
    for (int number = 2; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++number) {
        // One pass of arg(): a name holding "%2" stays as it is.
        path =
            folder.filePath(QStringLiteral("%1 (%2)%3").arg(base, QString::number(number), suffix));
    }
    return path;
}

void FileTransferSession::Start(State state, const QByteArray& message) {
    state_ = state;
    silence_.start();
    connection_.SendFileTransfer(message);
}

bool FileTransferSession::List(const QByteArray& folder) {
    if (Busy()) {
        return false;
    }
    remotePath_ = folder;
    headerSeen_ = false;
    entries_.clear();
    Start(State::Listing, Protocol::FolderListRequest(folder));
    return true;
}

bool FileTransferSession::Fetch(const QByteArray& remotePath, const QString& localFolder) {
    if (Busy()) {
        return false;
    }
    const QByteArray name = remotePath.mid(remotePath.lastIndexOf('\\') + 1);
    const QString path = LocalTarget(localFolder, name);
    if (path.isEmpty()) {
        Q_EMIT Finished(false, QStringLiteral("%1 is no name for a local file.").arg(Quoted(name)));
        return true;
    }
    target_ = std::make_unique<DownloadFile>(localFolder);
    if (!target_->Open()) {
        const QString error = target_->ErrorString();
        target_.reset();
        Q_EMIT Finished(false, QStringLiteral("Cannot write %1: %2").arg(path, error));
        return true;
    }
    localFolder_ = localFolder;
    remotePath_ = remotePath;
    total_ = 0;
    done_ = 0;
    Start(State::AwaitingHeader, Protocol::FileFetchRequest(remotePath));
    return true;
}

bool FileTransferSession::Send(const QString& localPath, const QByteArray& remoteFolder) {
    if (Busy()) {
        return false;
    }
    auto source = std::make_unique<QFile>(localPath);
    if (!source->open(QIODevice::ReadOnly)) {
        Q_EMIT Finished(false,
                        QStringLiteral("Cannot read %1: %2").arg(localPath, source->errorString()));
        return true;
    }
    if (source->size() > Protocol::MaxFileSize) {
        Q_EMIT Finished(
            false,
            QStringLiteral("%1 is larger than the 4 GB a transfer can carry.").arg(localPath));
        return true;
    }
    const QByteArray path = Protocol::Child(remoteFolder, QFileInfo(localPath).fileName().toUtf8());
    // The server takes everything after the first comma for the file's date.
    if (path.contains(',')) {
        Q_EMIT Finished(
            false,
            QStringLiteral("The server cannot take a path with a comma: %1").arg(Quoted(path)));
        return true;
    }
    source_ = std::move(source);
    remotePath_ = path;
    endSent_ = false;
    total_ = source_->size();
    done_ = 0;
    Start(State::Offering, Protocol::Offer(remotePath_, static_cast<quint32>(total_),
                                           QFileInfo(localPath).lastModified()));
    return true;
}

void FileTransferSession::Cancel() {
    if (Busy()) {
        End(false, QStringLiteral("Cancelled."));
    }
}

void FileTransferSession::End(bool succeeded, const QString& text) {
    if (state_ == State::Fetching || state_ == State::Sending) {
        if (!succeeded) {
            connection_.SendFileTransfer(Protocol::AbortMessage());
        }
    }
    state_ = State::Idle;
    silence_.stop();
    pump_.stop();
    // A fetch that did not succeed leaves nothing behind.
    target_.reset();
    source_.reset();
    Q_EMIT Finished(succeeded, text);
}

void FileTransferSession::OnMessage(const Protocol::Message& message) {
    switch (state_) {
    case State::Idle:
        return;
    case State::Listing:
        OnListPacket(message);
        return;
    case State::AwaitingHeader:
    case State::Fetching:
        OnFetchMessage(message);
        return;
    case State::Offering:
        OnOfferAnswer(message);
        return;
    case State::Sending:
        if (message.contentType == Protocol::Abort) {
            End(false, QStringLiteral("The server stopped the transfer."));
        }
        return;
    }
}

void FileTransferSession::OnListPacket(const Protocol::Message& message) {
    if (message.contentType != Protocol::FolderPacket) {
        return;
    }
    silence_.start();
    if (!headerSeen_) {
        // The listing begins with the folder's name as asked for; what comes before it is left
        // of an earlier listing. An empty name is the server's "cannot", and nothing follows it.
        if (message.data.isEmpty()) {
            End(false,
                QStringLiteral("The server cannot open the folder %1.").arg(Quoted(remotePath_)));
        } else {
            headerSeen_ = message.data == remotePath_;
        }
        return;
    }
    if (message.contentParam == 0 && message.data.isEmpty()) {
        std::sort(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
            if (a.folder != b.folder) {
                return a.folder;
            }
            return QString::compare(Protocol::Display(a.name), Protocol::Display(b.name),
                                    Qt::CaseInsensitive) < 0;
        });
        const QList<Protocol::Entry> entries = std::exchange(entries_, {});
        End(true, {});
        Q_EMIT Listed(remotePath_, entries);
        return;
    }
    if (const std::optional<Protocol::Entry> entry = Protocol::ParseEntry(message.data);
        entry && entries_.size() < MaxEntries) {
        entries_.append(*entry);
    }
}

void FileTransferSession::OnFetchMessage(const Protocol::Message& message) {
    silence_.start();
    switch (message.contentType) {
    case Protocol::FileHeader:
        // The header names the file as asked for; any other is left of an earlier request.
        if (state_ != State::AwaitingHeader ||
            !(message.data == remotePath_ || message.data.startsWith(remotePath_ + ','))) {
            return;
        }
        if (message.size == Protocol::Refused) {
            End(false, QStringLiteral("The server cannot read %1.").arg(Quoted(remotePath_)));
            return;
        }
        total_ = message.size;
        state_ = State::Fetching;
        connection_.SendFileTransfer(Protocol::FetchGoAhead());
        Q_EMIT Progress(0, total_);
        return;
    case Protocol::FilePacket:
        if (state_ != State::Fetching) {
            return;
        }
        if (done_ + message.data.size() > total_) {
            End(false, QStringLiteral("The server sent more of %1 than its size.")
                           .arg(Quoted(remotePath_)));
            return;
        }
        if (!target_->Write(message.data)) {
            End(false, QStringLiteral("Cannot write into %1: %2")
                           .arg(localFolder_, target_->ErrorString()));
            return;
        }
        done_ += message.data.size();
        Q_EMIT Progress(done_, total_);
        return;
    case Protocol::EndOfFile:
        if (state_ != State::Fetching) {
            return;
        }
        if (done_ != total_) {
            End(false, QStringLiteral("The transfer of %1 broke off.").arg(Quoted(remotePath_)));
            return;
        }
        CommitDownload();
        return;
    case Protocol::Abort:
        End(false, QStringLiteral("The server stopped the transfer."));
        return;
    default:
        return;
    }
}

void FileTransferSession::CommitDownload() {
    const QByteArray name = remotePath_.mid(remotePath_.lastIndexOf('\\') + 1);
    // The name chosen at the start may have been taken since, by a link among others.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString path = LocalTarget(localFolder_, name);
        if (target_->Commit(QFileInfo(path).fileName())) {
            target_.reset();
            End(true, QStringLiteral("Saved %1").arg(QDir::toNativeSeparators(path)));
            return;
        }
        if (errno != EEXIST)
            break;
    }
    End(false,
        QStringLiteral("Cannot write into %1: %2").arg(localFolder_, target_->ErrorString()));
}

void FileTransferSession::OnOfferAnswer(const Protocol::Message& message) {
    // The answer repeats the offer with its comma made a zero byte.
    if (message.contentType != Protocol::FileAccepted ||
        !(message.data == remotePath_ || message.data.startsWith(remotePath_ + '\0'))) {
        return;
    }
    if (message.size == Protocol::Refused) {
        End(false, QStringLiteral("The server refused to write %1.").arg(Quoted(remotePath_)));
        return;
    }
    state_ = State::Sending;
    Q_EMIT Progress(0, total_);
    pump_.start(1);
}

void FileTransferSession::SendPackets() {
    // The server answers packets with nothing, so it is the connection's own queue that paces.
    while (connection_.QueuedFileTransferBytes() < MaxQueuedBytes && done_ < total_) {
        const QByteArray data = source_->read(Protocol::PacketSize);
        if (data.isEmpty()) {
            End(false, QStringLiteral("Cannot read %1: %2")
                           .arg(source_->fileName(), source_->errorString()));
            return;
        }
        connection_.SendFileTransfer(Protocol::Packet(data));
        done_ += data.size();
        silence_.start();
        Q_EMIT Progress(done_, total_);
    }
    if (done_ < total_) {
        return;
    }
    if (!endSent_) {
        connection_.SendFileTransfer(Protocol::EndOfFileMessage());
        endSent_ = true;
    }
    // The server confirms nothing: the file is sent once the last byte has left.
    if (connection_.QueuedFileTransferBytes() == 0) {
        End(true, QStringLiteral("Sent %1").arg(Quoted(remotePath_)));
    }
}
