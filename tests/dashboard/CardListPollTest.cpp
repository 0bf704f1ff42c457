#include "AliveProcess.h"
#include "CardList.h"
#include "DashboardTestSupport.h"
#include "LoopbackSocket.h"
#include "TfrmCard.h"
#include "WaitUntil.h"

#include <QEvent>
#include <optional>
#include <thread>

namespace {

// What the card showed when its release came, after every answer queued before it.
class ReleaseWatch : public QObject {
public:
    std::optional<CardFace::Reachability> shown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::DeferredDelete)
            shown = static_cast<TfrmCard*>(watched)->ShownReachability();
        return false;
    }
};

// The tooltip of the card's reachability picture; empty while it shows none.
QString ReachabilityToolTipOf(const TfrmCard* card) {
    return card->Face().ToolTipAt(CardFace::RectOf(CardFace::Zone::Reachability).center());
}

TEST_F(DashboardTest, APassShowsEachCardItsOwnAnswerAndSaysHowItKnows) {
    const std::uint16_t port = LoopbackSocket::FreePort();
    AliveProcess responder({"--port", std::to_string(port)});
    ASSERT_TRUE(responder.WaitUntilListening(std::chrono::seconds(5))) << responder.Errors();
    // Nothing listens there, so the host refuses the probe: up, but no responder.
    const std::uint16_t refused = LoopbackSocket::FreePort();

    struct Row {
        QString name;
        QString host;
        QString repeater;
        CardFace::Reachability shown;
        QString toolTip;
    };
    const std::vector<Row> rows = {
        {u"responder"_qs, QStringLiteral("127.0.0.1:%1").arg(port), QString(),
         CardFace::Reachability::Online, u"answers the alive probe"_qs},
        {u"plain server"_qs, QStringLiteral("127.0.0.2:%1").arg(refused), QString(),
         CardFace::Reachability::HostUp,
         u"host answers, VNC state unknown: run corvisto-alive there to see it"_qs},
        // The server's own address is empty, as it usually is behind a repeater.
        {u"repeater"_qs, QString(), QStringLiteral("127.0.0.2:%1").arg(refused),
         CardFace::Reachability::HostUp, u"repeater host answers"_qs},
        {u"nowhere"_qs, QString(64, u'x') + u".invalid"_qs, QString(),
         CardFace::Reachability::Offline, u"no answer"_qs},
    };
    FakeCardHost host;
    QWidget dashboard;
    std::vector<TfrmCard*> cards;
    for (const Row& row : rows) {
        SessionRecord record;
        record.host = row.host;
        record.repeater = row.repeater;
        record.useRepeater = !row.repeater.isEmpty();
        cards.push_back(TfrmCard::Create(host, &dashboard, row.name, record));
    }
    SessionRecord removedRecord;
    removedRecord.host = QStringLiteral("127.0.0.1:%1").arg(port);
    TfrmCard* removed = TfrmCard::Create(host, &dashboard, u"removed"_qs, removedRecord);
    ReleaseWatch watch;
    removed->installEventFilter(&watch);

    QObject answers;
    std::thread pass([&] { CardList::Instance().PollAll(&answers); });
    pass.join();
    // Every answer waits in the queue; this card goes before they are handled.
    CardList::Instance().Remove(u"removed"_qs);
    for (std::size_t index = 0; index < rows.size(); ++index) {
        SCOPED_TRACE(rows[index].name.toStdString());
        const TfrmCard* card = cards[index];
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

} // namespace
