#pragma once

#include "SessionRecord.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QProcess>
#include <QSize>
#include <QStringList>

// The manager's side of the live wall: it starts the wall's program, corvisto-wall, hands it the
// sessions on the wall (passwords through the program's input, a pipe, never its command line or
// environment), what is on screen and what the poll knows of their hosts, and turns the program's
// pictures and states into signals. Sessions through an SSH gateway are not on the wall.
//
// UI thread only. The program ends with Stop, or with this object: its input closed, then killed
// if it has not ended within two seconds.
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
    bool Running() const { return process_.state() != QProcess::NotRunning; }

    // Puts a session on the wall, or tells the wall that it changed; false for a session the wall
    // cannot show (one through an SSH gateway).
    bool Put(const QString& name, const SessionRecord& record);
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

    QProcess process_;
    QByteArray pending_;
    bool stopping_ = false;
};
