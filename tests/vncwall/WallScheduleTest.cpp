#include "WallSchedule.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Action = WallSchedule::Action;
using Link = WallSchedule::Link;
using Step = WallSchedule::Step;
using Steps = std::vector<Step>;

const WallSchedule::Clock::time_point T0{};

Step Do(const char* id, Action action) {
    return {QString::fromLatin1(id), action};
}

TEST(WallScheduleTest, OnlyTilesOnScreenConnectAndTheRestWait) {
    WallSchedule schedule;
    schedule.Put(QStringLiteral("a"));
    schedule.Put(QStringLiteral("b"));
    schedule.Put(QStringLiteral("c"));
    EXPECT_EQ(schedule.Due(T0), Steps{});
    schedule.SetVisible({QStringLiteral("a"), QStringLiteral("c")}, T0);
    EXPECT_EQ(schedule.Due(T0), (Steps{Do("a", Action::Connect), Do("c", Action::Connect)}));
    // Asked once: a tile that is connecting is not asked to connect again.
    EXPECT_EQ(schedule.Due(T0 + 1s), Steps{});
    EXPECT_EQ(schedule.LinkOf(QStringLiteral("b")), Link::Closed);
}

TEST(WallScheduleTest, AFewLoginsAreUnderWayAtOnceAndEachThatEndsGivesItsTurn) {
    WallSchedule schedule;
    QSet<QString> all;
    // Every tile a server of its own: only the limit of the whole wall counts.
    for (int index = 0; index < WallSchedule::MaxConnecting + 2; ++index) {
        schedule.Put(QString::number(index), QStringLiteral("server %1").arg(index));
        all.insert(QString::number(index));
    }
    schedule.SetVisible(all, T0);
    EXPECT_EQ(schedule.Due(T0).size(), std::size_t{WallSchedule::MaxConnecting});
    EXPECT_EQ(schedule.Due(T0), Steps{});
    schedule.Connected(QStringLiteral("0"));
    schedule.Refused(QStringLiteral("1"));
    const QString next = QString::number(WallSchedule::MaxConnecting);
    const QString last = QString::number(WallSchedule::MaxConnecting + 1);
    EXPECT_EQ(schedule.Due(T0), (Steps{{next, Action::Connect}, {last, Action::Connect}}));
}

TEST(WallScheduleTest, OneServerGetsOnlyAFewLoginsAtOnce) {
    WallSchedule schedule;
    for (const char* id : {"a", "b", "c", "d"})
        schedule.Put(QString::fromLatin1(id), QStringLiteral("127.0.0.1:5901"));
    schedule.Put(QStringLiteral("other"), QStringLiteral("127.0.0.1:5902"));
    schedule.SetVisible({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                         QStringLiteral("d"), QStringLiteral("other")},
                        T0);
    static_assert(WallSchedule::MaxConnectingPerServer == 2);
    EXPECT_EQ(schedule.Due(T0), (Steps{Do("a", Action::Connect), Do("b", Action::Connect),
                                       Do("other", Action::Connect)}));
    schedule.Connected(QStringLiteral("a"));
    EXPECT_EQ(schedule.Due(T0), Steps{Do("c", Action::Connect)});
    schedule.Ended(QStringLiteral("b"), false, T0);
    schedule.Connected(QStringLiteral("c"));
    EXPECT_EQ(schedule.Due(T0), Steps{Do("d", Action::Connect)});
}

TEST(WallScheduleTest, ATileAwayIsPausedAtOnceAndClosedAfterTheGrace) {
    WallSchedule schedule;
    schedule.Put(QStringLiteral("a"));
    schedule.SetVisible({QStringLiteral("a")}, T0);
    schedule.Due(T0);
    schedule.Connected(QStringLiteral("a"));
    schedule.SetVisible({}, T0 + 1s);
    EXPECT_EQ(schedule.Due(T0 + 1s), Steps{Do("a", Action::Pause)});
    EXPECT_TRUE(schedule.Paused(QStringLiteral("a")));
    EXPECT_EQ(schedule.NextDue(), T0 + 1s + WallSchedule::HiddenGrace);
    EXPECT_EQ(schedule.Due(T0 + 5s), Steps{});
    // Back on screen within the grace: the same connection goes on.
    schedule.SetVisible({QStringLiteral("a")}, T0 + 6s);
    EXPECT_EQ(schedule.Due(T0 + 6s), Steps{Do("a", Action::Resume)});
    schedule.SetVisible({}, T0 + 7s);
    EXPECT_EQ(schedule.Due(T0 + 7s), Steps{Do("a", Action::Pause)});
    EXPECT_EQ(schedule.Due(T0 + 7s + WallSchedule::HiddenGrace), Steps{Do("a", Action::Close)});
    EXPECT_EQ(schedule.LinkOf(QStringLiteral("a")), Link::Closed);
    // On screen again, it connects anew.
    schedule.SetVisible({QStringLiteral("a")}, T0 + 30s);
    EXPECT_EQ(schedule.Due(T0 + 30s), Steps{Do("a", Action::Connect)});
}

TEST(WallScheduleTest, AHostShownDownGetsNoAttemptUntilItComesUp) {
    WallSchedule schedule;
    schedule.Put(QStringLiteral("a"));
    schedule.SetReach(QStringLiteral("a"), WallSchedule::Reach::Down, T0);
    schedule.SetVisible({QStringLiteral("a")}, T0);
    EXPECT_EQ(schedule.Due(T0), Steps{});
    EXPECT_EQ(schedule.Due(T0 + 60s), Steps{});
    schedule.SetReach(QStringLiteral("a"), WallSchedule::Reach::Up, T0 + 61s);
    EXPECT_EQ(schedule.Due(T0 + 61s), Steps{Do("a", Action::Connect)});
}

TEST(WallScheduleTest, FailuresAreTriedAgainAfterADoublingWaitAndAtOnceWhenTheHostComesUp) {
    WallSchedule schedule;
    schedule.Put(QStringLiteral("a"));
    schedule.SetVisible({QStringLiteral("a")}, T0);
    auto now = T0;
    schedule.Due(now);
    // 1, 2, 4, 8, 16, 30, 30 s: each failure doubles the wait up to its bound.
    for (const auto wait : {1s, 2s, 4s, 8s, 16s, 30s, 30s}) {
        schedule.Ended(QStringLiteral("a"), false, now);
        EXPECT_EQ(schedule.NextDue(), now + wait);
        EXPECT_EQ(schedule.Due(now + wait - 1ms), Steps{});
        now += wait;
        EXPECT_EQ(schedule.Due(now), Steps{Do("a", Action::Connect)});
    }
    // A connection that was made starts the waits over; the host coming up cuts the wait short.
    schedule.Connected(QStringLiteral("a"));
    schedule.Ended(QStringLiteral("a"), true, now);
    EXPECT_EQ(schedule.NextDue(), now + 1s);
    schedule.Due(now + 1s);
    schedule.Ended(QStringLiteral("a"), false, now + 1s);
    schedule.SetReach(QStringLiteral("a"), WallSchedule::Reach::Down, now + 1s);
    EXPECT_EQ(schedule.Due(now + 20s), Steps{});
    schedule.SetReach(QStringLiteral("a"), WallSchedule::Reach::Up, now + 20s);
    EXPECT_EQ(schedule.Due(now + 20s), Steps{Do("a", Action::Connect)});
}

TEST(WallScheduleTest, ARefusalEndsTheAttemptsUntilTheSessionChanges) {
    WallSchedule schedule;
    schedule.Put(QStringLiteral("a"));
    schedule.SetVisible({QStringLiteral("a")}, T0);
    schedule.Due(T0);
    schedule.Refused(QStringLiteral("a"));
    // Neither time, a late end of the refused connection nor the host coming up tries again.
    schedule.Ended(QStringLiteral("a"), false, T0);
    schedule.SetReach(QStringLiteral("a"), WallSchedule::Reach::Up, T0 + 1s);
    EXPECT_EQ(schedule.Due(T0 + 1h), Steps{});
    EXPECT_EQ(schedule.LinkOf(QStringLiteral("a")), Link::Refused);
    EXPECT_EQ(schedule.NextDue(), std::nullopt);
    // The session changed (a new password): on screen as it was, it connects at once.
    EXPECT_EQ(schedule.Put(QStringLiteral("a")), Steps{});
    EXPECT_EQ(schedule.Due(T0 + 1h), Steps{Do("a", Action::Connect)});
}

TEST(WallScheduleTest, ASessionChangedOrRemovedWhileConnectedIsClosedFirst) {
    WallSchedule schedule;
    schedule.Put(QStringLiteral("a"));
    schedule.Put(QStringLiteral("b"));
    schedule.SetVisible({QStringLiteral("a"), QStringLiteral("b")}, T0);
    schedule.Due(T0);
    schedule.Connected(QStringLiteral("a"));
    EXPECT_EQ(schedule.Put(QStringLiteral("a")), Steps{Do("a", Action::Close)});
    EXPECT_EQ(schedule.Remove(QStringLiteral("b")), Steps{Do("b", Action::Close)});
    EXPECT_EQ(schedule.Remove(QStringLiteral("b")), Steps{});
    EXPECT_EQ(schedule.Due(T0), Steps{Do("a", Action::Connect)});
}

TEST(WallScheduleTest, AFailureWhileAwayWaitsForTheScreenNotForTime) {
    WallSchedule schedule;
    schedule.Put(QStringLiteral("a"));
    schedule.SetVisible({QStringLiteral("a")}, T0);
    schedule.Due(T0);
    schedule.SetVisible({}, T0);
    schedule.Ended(QStringLiteral("a"), false, T0);
    EXPECT_EQ(schedule.Due(T0 + 2s), Steps{});
    EXPECT_EQ(schedule.NextDue(), std::nullopt);
    schedule.SetVisible({QStringLiteral("a")}, T0 + 3s);
    EXPECT_EQ(schedule.Due(T0 + 3s), Steps{Do("a", Action::Connect)});
}

// Servers that stall inside the handshake would otherwise hold every turn for as long as the
// connection's own limits allow, and the wall's other tiles would get none.
TEST(WallScheduleTest, ALoginThatOutlastsItsTurnIsEndedAndWaitsAsAFailedOneDoes) {
    WallSchedule schedule;
    QSet<QString> all{QStringLiteral("quick")};
    Steps connect;
    Steps abandon;
    for (int index = 0; index < WallSchedule::MaxConnecting; ++index) {
        schedule.Put(QString::number(index), QStringLiteral("stalling %1").arg(index));
        all.insert(QString::number(index));
        connect.push_back({QString::number(index), Action::Connect});
        abandon.push_back({QString::number(index), Action::Abandon});
    }
    schedule.Put(QStringLiteral("quick"), QStringLiteral("quick server"));
    schedule.SetVisible(all, T0);
    EXPECT_EQ(schedule.Due(T0), connect);
    EXPECT_EQ(schedule.NextDue(), T0 + WallSchedule::LoginTurn);
    EXPECT_EQ(schedule.Due(T0 + WallSchedule::LoginTurn - 1ms), Steps{});

    // The turns that ran out are given back first, and in the same step to the tile that had none.
    auto now = T0 + WallSchedule::LoginTurn;
    Steps expected = abandon;
    expected.push_back(Do("quick", Action::Connect));
    EXPECT_EQ(schedule.Due(now), expected);
    EXPECT_EQ(schedule.LinkOf(QStringLiteral("0")), Link::Waiting);

    // Counted as failures: tried again after 1 s, then after 2 s, as any other failure is; the
    // tile that logged in keeps its connection however long it lasts.
    schedule.Connected(QStringLiteral("quick"));
    EXPECT_EQ(schedule.Due(now + 1s - 1ms), Steps{});
    EXPECT_EQ(schedule.Due(now + 1s), connect);
    now += 1s + WallSchedule::LoginTurn;
    EXPECT_EQ(schedule.Due(now - 1ms), Steps{});
    EXPECT_EQ(schedule.Due(now), abandon);
    EXPECT_EQ(schedule.NextDue(), now + 2s);
    EXPECT_EQ(schedule.LinkOf(QStringLiteral("quick")), Link::Connected);
}

TEST(WallScheduleTest, ALoginAwayFromTheScreenAlsoEndsWithItsTurnAndThenWaitsForTheScreen) {
    WallSchedule schedule;
    schedule.Put(QStringLiteral("a"));
    schedule.SetVisible({QStringLiteral("a")}, T0);
    EXPECT_EQ(schedule.Due(T0), Steps{Do("a", Action::Connect)});
    schedule.SetVisible({}, T0 + 1s);
    EXPECT_EQ(schedule.Due(T0 + 1s), Steps{Do("a", Action::Pause)});
    EXPECT_EQ(schedule.NextDue(), T0 + WallSchedule::LoginTurn) << "before the grace away ends";
    EXPECT_EQ(schedule.Due(T0 + WallSchedule::LoginTurn), Steps{Do("a", Action::Abandon)});
    EXPECT_EQ(schedule.LinkOf(QStringLiteral("a")), Link::Closed);
    EXPECT_FALSE(schedule.Paused(QStringLiteral("a")));
    EXPECT_EQ(schedule.NextDue(), std::nullopt);
    schedule.SetVisible({QStringLiteral("a")}, T0 + 1min);
    EXPECT_EQ(schedule.Due(T0 + 1min), Steps{Do("a", Action::Connect)});
}

} // namespace
