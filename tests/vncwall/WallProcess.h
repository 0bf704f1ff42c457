#pragma once

#include "WallMessage.h"

#include <QHash>
#include <QProcess>
#include <QSize>
#include <QStringList>
#include <functional>
#include <vector>

// The wall's program as the tests drive it: commands in, and what it sent back kept per tile.
class WallProcess {
public:
    struct Seen {
        int pictures = 0;
        QSize size;
        std::vector<quint32> pixels;
        QStringList states;
        QString detail;
    };

    WallProcess();
    ~WallProcess();

    // inChild runs in the child before the program starts (async-signal-safe calls only).
    bool Start(const std::function<void()>& inChild = {});
    void Send(const WallMessage::Command& command);
    // Reads what has arrived so far.
    void Pump();
    // Ends its input, as the manager does when the wall is turned off.
    void CloseInput();
    QProcess& Process() { return process_; }

    const Seen& Of(const QString& id) {
        Pump();
        return tiles_[id];
    }
    // A pixel a quarter in from the top left of the tile's last picture, 0 when it has none.
    quint32 Sample(const QString& id);
    // Lines the program refused to parse, or that it sent malformed.
    int Malformed() const { return malformed_; }
    qint64 ResidentBytes() const;

    static WallMessage::Command View(QSize size, int periodMs);
    static WallMessage::Command Tile(const QString& id, quint16 port, const QString& password);
    static WallMessage::Command Visible(const QStringList& ids);
    static WallMessage::Command Reachable(const QString& id, bool up);

private:
    QProcess process_;
    QByteArray pending_;
    QHash<QString, Seen> tiles_;
    int malformed_ = 0;
};
