#pragma once

#include "WallMessage.h"

#include <QObject>
#include <QSize>
#include <chrono>
#include <memory>

class VncConnection;

// One tile of the live wall: a view-only connection to the tile's server that keeps the remote
// screen only as a thumbnail of the wall's tile size, and takes at most one update per period.
//
// Lives on the wall's main thread; the connection's own threads reach it through queued signals.
// Closing, or destroying, it ends its connection and waits for the connection's threads.
class WallTile : public QObject {
    Q_OBJECT
public:
    WallTile(WallMessage::Tile session, QObject* parent = nullptr);
    ~WallTile() override;

    const WallMessage::Tile& Session() const { return session_; }

    void Connect(QSize thumbnail, std::chrono::milliseconds period);
    void SetPaused(bool paused);
    void Close();
    bool Connected() const { return connected_; }
    // Whether the picture changed since it was last taken.
    bool Changed() const { return changed_; }

    // The picture's pixels when it changed since the last call, as WallMessage sends them, with
    // its size; empty otherwise.
    QByteArray TakePicture(QSize& size);

Q_SIGNALS:
    void Established();
    // The server refused the password, the certificate or the encryption: trying again would be
    // refused again.
    void Refused(const QString& reason);
    // The connection could not be made, or it ended; wasConnected tells which.
    void Ended(bool wasConnected, const QString& reason);
    void PictureChanged();

private:
    WallMessage::Tile session_;
    std::unique_ptr<VncConnection> connection_;
    bool connected_ = false;
    bool changed_ = false;
    quint64 generation_ = 0;
};
