#include "WallTile.h"

#include "ServerAddress.h"
#include "VncConnection.h"

namespace {

// A thumbnail shows no JPEG artefact of a low quality, and fewer bytes decode faster (a fifth less
// CPU than libvncclient's own 5, measured on thirty tiles of full-screen changes).
constexpr int QualityForThumbnails = 1;

} // namespace

WallTile::WallTile(WallMessage::Tile session, QObject* parent)
    : QObject(parent)
    , session_(std::move(session)) {}

WallTile::~WallTile() {
    Close();
}

void WallTile::Connect(QSize thumbnail, std::chrono::milliseconds period) {
    Close();
    connection_ = std::make_unique<VncConnection>();
    VncConnection* connection = connection_.get();
    // A signal queued by a connection closed since arrives all the same: it is not this one's.
    const quint64 generation = ++generation_;
    connect(connection, &VncConnection::StateChanged, this,
            [this, generation](VncConnection::State state, const QString& detail) {
                if (generation != generation_) {
                    return;
                }
                switch (state) {
                case VncConnection::State::Connecting:
                    return;
                case VncConnection::State::Connected:
                    connected_ = true;
                    Q_EMIT Established();
                    return;
                case VncConnection::State::AuthenticationFailed:
                case VncConnection::State::EncryptionRefused:
                case VncConnection::State::CertificateRefused:
                    Q_EMIT Refused(detail);
                    return;
                case VncConnection::State::Refused:
                case VncConnection::State::Unreachable:
                case VncConnection::State::Failed:
                    Q_EMIT Ended(false, detail);
                    return;
                case VncConnection::State::Lost:
                    connected_ = false;
                    Q_EMIT Ended(true, detail);
                    return;
                }
            });
    connect(connection, &VncConnection::FrameChanged, this, [this, generation] {
        if (generation != generation_) {
            return;
        }
        changed_ = true;
        Q_EMIT PictureChanged();
    });
    VncConnection::Settings settings;
    const quint16 defaultPort =
        session_.repeaterId.isEmpty() ? ServerAddress::ServerPort : ServerAddress::RepeaterPort;
    if (!ServerAddress::Parse(session_.address, defaultPort, settings.host, settings.port)) {
        Close();
        Q_EMIT Refused(QStringLiteral("invalid address \"%1\"").arg(session_.address));
        return;
    }
    settings.repeaterId = session_.repeaterId;
    settings.user = session_.user;
    settings.password = session_.password;
    settings.encryptedOnly = session_.encryptedOnly;
    // Tight's JPEG decodes at the thumbnail's scale; copies of areas cost nothing to decode.
    settings.encodings = "tight copyrect";
    settings.jpegQuality = QualityForThumbnails;
    // The server draws its pointer into the picture: nobody points at a tile.
    settings.cursorShapes = false;
    settings.thumbnail = thumbnail;
    settings.updatePeriod = period;
    connection->SetViewOnly(true);
    connection->Start(settings);
}

void WallTile::SetPaused(bool paused) {
    if (connection_) {
        connection_->SetPaused(paused);
    }
}

void WallTile::Close() {
    ++generation_;
    if (connection_) {
        connection_->Stop();
        connection_.reset();
    }
    connected_ = false;
    changed_ = false;
}

QByteArray WallTile::TakePicture(QSize& size) {
    if (!connection_ || !changed_) {
        return {};
    }
    changed_ = false;
    connection_->TakeFrameChanges();
    const FrameBuffer::Picture picture =
        connection_->Frame().Copy(QRect(QPoint(0, 0), connection_->Frame().Size()));
    size = picture.size;
    return QByteArray(reinterpret_cast<const char*>(picture.pixels.data()),
                      static_cast<qsizetype>(picture.pixels.size() * sizeof(quint32)));
}
