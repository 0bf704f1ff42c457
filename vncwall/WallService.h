#pragma once

#include "WallMessage.h"
#include "WallSchedule.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSize>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>

class WallTile;

// The live wall's program: every tile's connection in one process, driven by the manager's
// commands and applying WallSchedule's rules; pictures and states go back as WallMessage events.
//
// Lives on the main thread. Write is called with every event's bytes (a picture's line and its
// pixels in one call), in order.
class WallService : public QObject {
    Q_OBJECT
public:
    explicit WallService(std::function<void(const QByteArray&)> write, QObject* parent = nullptr);
    ~WallService() override;

    void Handle(const WallMessage::Command& command);

private:
    void Apply(const std::vector<WallSchedule::Step>& steps);
    void Run();
    void SendState(const QString& id, const QString& state, const QString& detail = {});
    void SendPicture(const QString& id);
    WallSchedule::Clock::time_point Now() const;

    std::function<void(const QByteArray&)> write_;
    WallSchedule schedule_;
    QHash<QString, std::shared_ptr<WallTile>> tiles_;
    QHash<QString, WallSchedule::Clock::time_point> lastPicture_;
    QSize size_{240, 135};
    std::chrono::milliseconds period_{1000};
    // Wakes the schedule when a wait ends and sends the pictures that changed within a period.
    QTimer timer_;
};
