#include "WallSchedule.h"

#include <algorithm>

std::vector<WallSchedule::Step> WallSchedule::Put(const QString& id, const QString& server) {
    Tile fresh;
    fresh.server = server;
    if (const auto found = tiles_.constFind(id); found != tiles_.constEnd()) {
        // The session changed, not what the user sees of it or what the poll knows of its host.
        fresh.reach = found->reach;
        fresh.visible = found->visible;
        fresh.hiddenSince = found->hiddenSince;
    }
    std::vector<Step> steps = Remove(id);
    tiles_.insert(id, fresh);
    order_.append(id);
    return steps;
}

std::vector<WallSchedule::Step> WallSchedule::Remove(const QString& id) {
    const auto found = tiles_.constFind(id);
    if (found == tiles_.constEnd()) {
        return {};
    }
    std::vector<Step> steps;
    if (found->link == Link::Connecting || found->link == Link::Connected) {
        steps.push_back({id, Action::Close});
    }
    tiles_.erase(found);
    order_.removeOne(id);
    return steps;
}

void WallSchedule::SetVisible(const QSet<QString>& ids, Clock::time_point now) {
    for (auto it = tiles_.begin(); it != tiles_.end(); ++it) {
        const bool visible = ids.contains(it.key());
        if (it->visible && !visible) {
            it->hiddenSince = now;
        }
        it->visible = visible;
    }
}

void WallSchedule::SetReach(const QString& id, Reach reach, Clock::time_point now) {
    const auto found = tiles_.find(id);
    if (found == tiles_.end()) {
        return;
    }
    if (reach == Reach::Up && found->reach != Reach::Up && found->link == Link::Waiting) {
        found->retryAt = now;
    }
    found->reach = reach;
}

void WallSchedule::Connected(const QString& id) {
    if (const auto found = tiles_.find(id); found != tiles_.end()) {
        found->link = Link::Connected;
        found->nextWait = FirstRetry;
    }
}

void WallSchedule::Refused(const QString& id) {
    if (const auto found = tiles_.find(id); found != tiles_.end()) {
        found->link = Link::Refused;
        found->paused = false;
    }
}

void WallSchedule::Ended(const QString& id, bool wasConnected, Clock::time_point now) {
    const auto found = tiles_.find(id);
    if (found == tiles_.end() || found->link == Link::Refused || found->link == Link::Closed) {
        return;
    }
    if (wasConnected) {
        found->nextWait = FirstRetry;
    }
    Wait(*found, now);
}

void WallSchedule::Wait(Tile& tile, Clock::time_point now) {
    tile.link = Link::Waiting;
    tile.paused = false;
    tile.retryAt = now + tile.nextWait;
    tile.nextWait = std::min<std::chrono::seconds>(tile.nextWait * 2, MaxRetry);
}

std::vector<WallSchedule::Step> WallSchedule::Due(Clock::time_point now) {
    std::vector<Step> steps;
    // Turns that have run out are given back before any is handed out.
    for (const QString& id : std::as_const(order_)) {
        Tile& tile = tiles_[id];
        if (tile.link == Link::Connecting && now - tile.connectingSince >= LoginTurn) {
            Wait(tile, now);
            steps.push_back({id, Action::Abandon});
        }
    }
    int connecting = 0;
    QHash<QString, int> connectingTo;
    for (const Tile& tile : std::as_const(tiles_)) {
        if (tile.link == Link::Connecting) {
            ++connecting;
            ++connectingTo[tile.server];
        }
    }
    for (const QString& id : std::as_const(order_)) {
        Tile& tile = tiles_[id];
        const bool live = tile.link == Link::Connecting || tile.link == Link::Connected;
        if (tile.visible) {
            if (live && tile.paused) {
                tile.paused = false;
                steps.push_back({id, Action::Resume});
            }
            const bool mayTry = tile.reach != Reach::Down && connecting < MaxConnecting &&
                                connectingTo.value(tile.server) < MaxConnectingPerServer;
            if (mayTry && (tile.link == Link::Closed ||
                           (tile.link == Link::Waiting && now >= tile.retryAt))) {
                tile.link = Link::Connecting;
                tile.connectingSince = now;
                ++connecting;
                ++connectingTo[tile.server];
                steps.push_back({id, Action::Connect});
            }
            continue;
        }
        if (live && !tile.paused) {
            tile.paused = true;
            steps.push_back({id, Action::Pause});
        }
        if (live && now - tile.hiddenSince >= HiddenGrace) {
            tile.link = Link::Closed;
            tile.paused = false;
            steps.push_back({id, Action::Close});
        } else if (tile.link == Link::Waiting) {
            // Away, it waits for nothing: it connects when it is on screen again.
            tile.link = Link::Closed;
        }
    }
    return steps;
}

std::optional<WallSchedule::Clock::time_point> WallSchedule::NextDue() const {
    std::optional<Clock::time_point> next;
    const auto consider = [&next](Clock::time_point at) {
        if (!next || at < *next) {
            next = at;
        }
    };
    for (const Tile& tile : tiles_) {
        if (tile.visible && tile.link == Link::Waiting && tile.reach != Reach::Down) {
            consider(tile.retryAt);
        }
        if (tile.link == Link::Connecting) {
            consider(tile.connectingSince + LoginTurn);
        }
        if (!tile.visible && tile.paused) {
            consider(tile.hiddenSince + HiddenGrace);
        }
    }
    return next;
}

WallSchedule::Link WallSchedule::LinkOf(const QString& id) const {
    const auto found = tiles_.constFind(id);
    return found == tiles_.constEnd() ? Link::Closed : found->link;
}

bool WallSchedule::Paused(const QString& id) const {
    const auto found = tiles_.constFind(id);
    return found != tiles_.constEnd() && found->paused;
}
