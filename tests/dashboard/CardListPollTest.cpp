#include "AliveProcess.h"
#include "CardList.h"
#include "CardPanel.h"
#include "DashboardTestSupport.h"
#include "LoopbackSocket.h"
#include "SessionCard.h"
#include "WaitUntil.h"

#include <QEvent>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// What the card showed when its release came, after every answer queued before it.
class ReleaseWatch : public QObject {
public:
    std::optional<CardFace::Reachability> shown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::DeferredDelete)
            shown = static_cast<SessionCard*>(watched)->ShownReachability();
        return false;
    }
};

// The tooltip of the card's reachability picture; empty while it shows none.
QString ReachabilityToolTipOf(const SessionCard* card) {
    return card->Face().ToolTipAt(CardFace::RectOf(CardFace::Zone::Reachability).center());
}

// Cards on a dashboard, with a live responder on loopback for the sessions that want one.
class CardListPollTest : public DashboardTest {
protected:
    void SetUp() override {
        DashboardTest::SetUp();
        port_ = LoopbackSocket::FreePort();
        responder_.emplace(std::vector<std::string>{"--port", std::to_string(port_)});
        ASSERT_TRUE(responder_->WaitUntilListening(std::chrono::seconds(5)))
            << responder_->Errors();
    }

    QString ResponderAddress() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }

    SessionCard* Card(const QString& name, const SessionRecord& record) {
        return SessionCard::Create(host_, &dashboard_, name, record);
    }
    SessionCard* ResponderCard(const QString& name) {
        SessionRecord record;
        record.host = ResponderAddress();
        return Card(name, record);
    }

    // One pass, on a thread of its own as on the poll thread; its answers wait in the queue.
    static void Pass(QObject& answers) {
        std::thread pass([&] { CardList::Instance().PollAll(&answers); });
        pass.join();
    }

    std::uint16_t port_ = 0;
    std::optional<AliveProcess> responder_;
    FakeCardHost host_;
    CardPanel dashboard_;
};

TEST_F(CardListPollTest, APassShowsEachCardItsOwnAnswerAndSaysHowItKnows) {
    // Nothing listens there, so the host refuses the probe: up, but no responder.
    const std::uint16_t refused = LoopbackSocket::FreePort();

    struct Row {
        QString name;
        QString host;
        QString repeater;
        CardFace::Reachability shown;
        QString toolTip;
        QString gateway = {};
    };
    const std::vector<Row> rows = {
        {u"responder"_qs, ResponderAddress(), QString(), CardFace::Reachability::Online,
         u"answers the alive probe"_qs},
        {u"plain server"_qs, QStringLiteral("127.0.0.2:%1").arg(refused), QString(),
         CardFace::Reachability::HostUp,
         u"host answers, VNC state unknown: run corvisto-alive there to see it"_qs},
        // The server's own address is empty, as it usually is behind a repeater.
        {u"repeater"_qs, QString(), QStringLiteral("127.0.0.2:%1").arg(refused),
         CardFace::Reachability::HostUp, u"repeater host answers"_qs},
        // No address at all: nothing to probe.
        {u"nowhere"_qs, QString(), QString(), CardFace::Reachability::Offline, u"no answer"_qs},
        // Checked at the gateway, never at the address behind it, where the responder answers:
        // that would read as online.
        {u"through a gateway"_qs, ResponderAddress(), QString(), CardFace::Reachability::HostUp,
         u"SSH gateway answers"_qs, QStringLiteral("alice@127.0.0.2:%1").arg(refused)},
    };
    std::vector<SessionCard*> cards;
    for (const Row& row : rows) {
        SessionRecord record;
        record.host = row.host;
        record.repeater = row.repeater;
        record.useRepeater = !row.repeater.isEmpty();
        record.throughSsh = !row.gateway.isEmpty();
        record.sshGateway = row.gateway;
        cards.push_back(Card(row.name, record));
    }
    SessionCard* removed = ResponderCard(u"removed"_qs);
    ReleaseWatch watch;
    removed->installEventFilter(&watch);

    QObject answers;
    Pass(answers);
    // Every answer waits in the queue; this card goes before they are handled.
    CardList::Instance().Remove(u"removed"_qs);
    for (std::size_t index = 0; index < rows.size(); ++index) {
        SCOPED_TRACE(rows[index].name.toStdString());
        const SessionCard* card = cards[index];
        EXPECT_TRUE(WaitUntil([&] {
            return card->ShownReachability() == rows[index].shown &&
                   ReachabilityToolTipOf(card) == rows[index].toolTip;
        })) << ReachabilityToolTipOf(card).toStdString();
    }
    EXPECT_TRUE(WaitUntil([&] { return watch.shown.has_value(); }));
    EXPECT_EQ(watch.shown, CardFace::Reachability::Offline);
    for (const Row& row : rows)
        CardList::Instance().Remove(row.name);
}

TEST_F(CardListPollTest, AStopRequestEndsThePassAndDropsTheAnswerUnderWay) {
    SessionCard* first = ResponderCard(u"first"_qs);
    SessionCard* second = ResponderCard(u"second"_qs);
    const auto online = [](const SessionCard* card) {
        return card->ShownReachability() == CardFace::Reachability::Online;
    };

    // As the main window does when it closes while a pass runs.
    CardList::Instance().StopPolling();
    QObject answers;
    Pass(answers);
    // Long enough for queued answers to arrive and show.
    EXPECT_FALSE(
        WaitUntil([&] { return online(first) || online(second); }, std::chrono::milliseconds(500)));
}

} // namespace
