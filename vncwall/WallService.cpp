#include "WallService.h"

#include "WallTile.h"

#include <QSet>

WallService::WallService(std::function<void(const QByteArray&)> write, QObject* parent)
    : QObject(parent)
    , write_(std::move(write)) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &WallService::Run);
}

WallService::~WallService() = default;

WallSchedule::Clock::time_point WallService::Now() const {
    return WallSchedule::Clock::now();
}

void WallService::Handle(const WallMessage::Command& command) {
    using Kind = WallMessage::Command::Kind;
    switch (command.kind) {
    case Kind::Tile: {
        const QString& id = command.tile.id;
        Apply(schedule_.Put(id, command.tile.address));
        auto tile = std::make_shared<WallTile>(command.tile);
        WallTile* raw = tile.get();
        // Each attempt that ends gives its turn to a tile that waits for one.
        connect(raw, &WallTile::Established, this, [this, id] {
            schedule_.Connected(id);
            SendState(id, QStringLiteral("connected"));
            Run();
        });
        connect(raw, &WallTile::Refused, this, [this, id](const QString& reason) {
            schedule_.Refused(id);
            tiles_.value(id)->Close();
            SendState(id, QStringLiteral("refused"), reason);
            Run();
        });
        connect(raw, &WallTile::Ended, this, [this, id](bool wasConnected, const QString& why) {
            tiles_.value(id)->Close();
            schedule_.Ended(id, wasConnected, Now());
            SendState(id, QStringLiteral("waiting"), why);
            Run();
        });
        connect(raw, &WallTile::PictureChanged, this, [this, id] {
            // The first picture goes at once; later ones at most once a period.
            const auto last = lastPicture_.constFind(id);
            if (last == lastPicture_.constEnd() || Now() - *last >= period_) {
                SendPicture(id);
            } else if (!timer_.isActive() || timer_.remainingTime() > period_.count()) {
                timer_.start(period_);
            }
        });
        tiles_.insert(id, tile);
        lastPicture_.remove(id);
        break;
    }
    case Kind::Forget:
        Apply(schedule_.Remove(command.ids.value(0)));
        tiles_.remove(command.ids.value(0));
        lastPicture_.remove(command.ids.value(0));
        break;
    case Kind::Visible: {
        const QStringList& ids = command.ids;
        schedule_.SetVisible(QSet<QString>(ids.begin(), ids.end()), Now());
        break;
    }
    case Kind::Reachable:
        schedule_.SetReach(command.ids.value(0),
                           command.up ? WallSchedule::Reach::Up : WallSchedule::Reach::Down, Now());
        break;
    case Kind::View:
        if (command.size != size_) {
            // Thumbnails of another size need the connections made anew, at their new scale.
            for (const QString& id : schedule_.Ids()) {
                if (schedule_.LinkOf(id) == WallSchedule::Link::Connected ||
                    schedule_.LinkOf(id) == WallSchedule::Link::Connecting) {
                    Apply(schedule_.Put(id, tiles_.value(id)->Session().address));
                }
            }
        }
        size_ = command.size;
        period_ = std::chrono::milliseconds(command.periodMs);
        break;
    }
    Run();
}

void WallService::Apply(const std::vector<WallSchedule::Step>& steps) {
    for (const WallSchedule::Step& step : steps) {
        const std::shared_ptr<WallTile> tile = tiles_.value(step.id);
        if (!tile) {
            continue;
        }
        switch (step.action) {
        case WallSchedule::Action::Connect:
            SendState(step.id, QStringLiteral("connecting"));
            tile->Connect(size_, period_);
            break;
        case WallSchedule::Action::Pause:
            tile->SetPaused(true);
            break;
        case WallSchedule::Action::Resume:
            tile->SetPaused(false);
            break;
        case WallSchedule::Action::Close:
            tile->Close();
            SendState(step.id, QStringLiteral("closed"));
            break;
        case WallSchedule::Action::Abandon:
            tile->Close();
            SendState(step.id, QStringLiteral("waiting"),
                      QStringLiteral("no login within %1 s").arg(WallSchedule::LoginTurn.count()));
            break;
        }
    }
}

void WallService::Run() {
    const auto now = Now();
    Apply(schedule_.Due(now));
    std::optional<WallSchedule::Clock::time_point> next = schedule_.NextDue();
    for (auto it = tiles_.cbegin(); it != tiles_.cend(); ++it) {
        if (schedule_.Paused(it.key()) || !it.value()->Changed()) {
            continue;
        }
        const auto last = lastPicture_.constFind(it.key());
        if (last == lastPicture_.constEnd() || now - *last >= period_) {
            SendPicture(it.key());
        } else if (!next || *last + period_ < *next) {
            next = *last + period_;
        }
    }
    if (next) {
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - Now());
        timer_.start(std::max<int>(static_cast<int>(wait.count()), 0));
    }
}

void WallService::SendState(const QString& id, const QString& state, const QString& detail) {
    WallMessage::Event event;
    event.id = id;
    event.state = state;
    event.detail = detail;
    write_(WallMessage::Encode(event));
}

void WallService::SendPicture(const QString& id) {
    const std::shared_ptr<WallTile> tile = tiles_.value(id);
    QSize size;
    const QByteArray pixels = tile ? tile->TakePicture(size) : QByteArray();
    if (pixels.isEmpty()) {
        return;
    }
    lastPicture_.insert(id, Now());
    WallMessage::Event event;
    event.kind = WallMessage::Event::Kind::Picture;
    event.id = id;
    event.size = size;
    write_(WallMessage::Encode(event) + pixels);
}
