#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <chrono>
#include <optional>
#include <vector>

// The rules of the live wall's connections, one tile a session, without a screen or a socket:
// the caller tells it what the user sees and what the connections and the reachability poll
// report, and asks it what to do now. Every attempt it asks for is a whole login, since servers
// lock out addresses whose connections end before one.
//
// - A tile connects only while it is on screen and its host is not known to be down.
// - A tile scrolled away or filtered out is paused at once (it reads nothing, so its server is
//   asked for no update) and closed once it has been away for HiddenGrace.
// - A connection that fails or drops is tried again after a wait that doubles from FirstRetry to
//   MaxRetry, at once when its host comes up again.
// - A refused password, certificate or encryption ends the attempts until the session changes.
// - At most MaxConnecting attempts are under way at once, MaxConnectingPerServer to one server;
//   the others wait their turn. An attempt that has not logged in within LoginTurn is ended and
//   waits as a failed one does, so that servers which stall inside the handshake cannot hold
//   every turn for as long as the connection's own limits allow.
//
// Not thread-safe: one thread calls everything.
class WallSchedule {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::seconds HiddenGrace{10};
    static constexpr std::chrono::seconds FirstRetry{1};
    static constexpr std::chrono::seconds MaxRetry{30};
    // Logins in flight at once: a wall turned on over a hundred tiles of a few servers would
    // otherwise open them all in the same instant.
    static constexpr int MaxConnecting = 8;
    // Logins in flight at once to one server: TigerVNC's counts every login under way from an
    // address as failed until it succeeds, and refuses the address for a while from the fifth.
    static constexpr int MaxConnectingPerServer = 2;
    // A login on a slow link takes a few seconds; one that takes longer is held up by its server.
    static constexpr std::chrono::seconds LoginTurn{10};

    enum class Reach { Unknown, Up, Down };
    enum class Link { Closed, Connecting, Connected, Waiting, Refused };
    // Abandon: a login that outlasted its turn; its connection ends, and the tile waits as after
    // a failure.
    enum class Action { Connect, Pause, Resume, Close, Abandon };
    struct Step {
        QString id;
        Action action;
        bool operator==(const Step&) const = default;
    };

    // A new tile, or one whose session changed: whatever it was doing ends and it starts afresh.
    // server names the server it logs in to (its address), shared by the tiles of one server.
    // Returns the Close its old connection needs, if any.
    std::vector<Step> Put(const QString& id, const QString& server = {});
    std::vector<Step> Remove(const QString& id);
    // The tiles on screen now; all others are away.
    void SetVisible(const QSet<QString>& ids, Clock::time_point now);
    void SetReach(const QString& id, Reach reach, Clock::time_point now);

    // What the tile's connection reported.
    void Connected(const QString& id);
    void Refused(const QString& id);
    // A connection that could not be made (failed) or that ended (lost).
    void Ended(const QString& id, bool wasConnected, Clock::time_point now);

    // What to do now, in a stable order; each step is applied to the schedule as it is returned.
    std::vector<Step> Due(Clock::time_point now);
    // When Due next has something to do, if anything is waiting for a time.
    std::optional<Clock::time_point> NextDue() const;

    Link LinkOf(const QString& id) const;
    bool Paused(const QString& id) const;
    QList<QString> Ids() const { return order_; }

private:
    struct Tile {
        QString server;
        Link link = Link::Closed;
        Reach reach = Reach::Unknown;
        bool visible = false;
        bool paused = false;
        Clock::time_point hiddenSince;
        Clock::time_point connectingSince;
        Clock::time_point retryAt;
        std::chrono::seconds nextWait = FirstRetry;
    };

    // A failed attempt: the tile waits, each time twice as long up to MaxRetry.
    static void Wait(Tile& tile, Clock::time_point now);

    QHash<QString, Tile> tiles_;
    // The order tiles were put in, so that steps come in a stable order.
    QList<QString> order_;
};
