#pragma once

#include "GracefulProcess.h"
#include "SessionRecord.h"
#include "WallMessage.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QStringList>
#include <chrono>

// The manager's side of the live wall: it starts the wall's program, corvisto-wall, hands it the
// sessions on the wall (passwords through the program's input, a pipe, never its command line or
// environment), what is on screen and what the poll knows of their hosts, and turns the program's
// pictures and states into signals. Sessions through an SSH gateway are not on the wall.
//
// UI thread only. Stop asks the program to end without waiting for it: its input is closed, and it
// is killed if it has not ended within EndGrace. Its process object then lives on, in the keeping
// of this object's parent (the application's when there is none), until the program has ended and
// been reaped; nothing the program still sends reaches this object or a later one. Destroyed
// without Stop, as at the manager's end, this object waits for the program's end instead, for at
// most EndGrace before it kills it, as the keeper of an ending one does when it goes first
// (GracefulProcess), so that no wall process outlives the manager.
class LiveWall : public QObject {
    Q_OBJECT

public:
    explicit LiveWall(QObject* parent = nullptr);
    ~LiveWall() override;
    LiveWall(const LiveWall&) = delete;
    LiveWall& operator=(const LiveWall&) = delete;

    // Starts program; false, with why in error, when it could not be started.
    bool Start(const QString& program, QString& error);
    void Stop();
    bool Running() const { return process_ && process_->state() != QProcess::NotRunning; }

    static constexpr std::chrono::milliseconds EndGrace{2000};

    // Puts a session on the wall, or tells the wall that it changed, which makes its tile start
    // afresh (a refused tile tries again with the new password); the same session put again
    // unchanged changes nothing. False, and nothing sent, for a session the wall cannot show (one
    // through an SSH gateway).
    bool Put(const QString& name, const SessionRecord& record);
    // Takes the session off the wall: its connection ends.
    void Forget(const QString& name);
    void SetVisible(const QStringList& names);
    void SetReachable(const QString& name, bool up);
    void SetView(QSize tile, int periodMs);

Q_SIGNALS:
    void PictureArrived(const QString& name, const QImage& picture);
    // state: "connecting", "connected", "waiting", "refused" or "closed"; detail says why.
    void TileStateChanged(const QString& name, const QString& state, const QString& detail);
    // The program ended without being asked to; reason says how.
    void Ended(const QString& reason);

private:
    void Read();
    void Send(const QByteArray& line);

    // This object's child while it runs the wall; null before Start and after Stop.
    GracefulProcess* process_ = nullptr;
    QByteArray pending_;
    // What the wall was last told of each session on it.
    QHash<QString, WallMessage::Tile> tiles_;
};
