#include "AliveProcess.h"
#include "CardList.h"
#include "DashboardTestSupport.h"
#include "LoopbackSocket.h"
#include "TfrmCard.h"
#include "WaitUntil.h"

#include <QEvent>
#include <thread>

namespace {

// Records whether a widget was shown or hidden.
class VisibilityWatch : public QObject {
public:
    bool changed = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        changed = changed || event->type() == QEvent::ShowToParent ||
                  event->type() == QEvent::HideToParent;
        return false;
    }
};

QWidget* Picture(TfrmCard* card, const char* name) {
    return card->findChild<QWidget*>(QString::fromLatin1(name));
}

bool Shows(TfrmCard* card, const char* name) {
    return Picture(card, name)->isVisibleTo(card);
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
        const char* picture;
        QString toolTip;
    };
    const std::vector<Row> rows = {
        {u"responder"_qs, QStringLiteral("127.0.0.1:%1").arg(port), QString(), "online",
         u"answers the alive probe"_qs},
        {u"plain server"_qs, QStringLiteral("127.0.0.2:%1").arg(refused), QString(), "hostUp",
         u"host answers, VNC state unknown: run corvisto-alive there to see it"_qs},
        // The server's own address is empty, as it usually is behind a repeater.
        {u"repeater"_qs, QString(), QStringLiteral("127.0.0.2:%1").arg(refused), "hostUp",
         u"repeater host answers"_qs},
        {u"nowhere"_qs, QString(64, u'x') + u".invalid"_qs, QString(), "offline", u"no answer"_qs},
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
    VisibilityWatch watch;
    Picture(removed, "online")->installEventFilter(&watch);

    QObject answers;
    std::thread pass([&] { CardList::Instance().PollAll(&answers); });
    pass.join();
    // Every answer waits in the queue; this card goes before they are handled.
    CardList::Instance().Remove(u"removed"_qs);
    for (std::size_t index = 0; index < rows.size(); ++index) {
        SCOPED_TRACE(rows[index].name.toStdString());
        TfrmCard* card = cards[index];
        EXPECT_TRUE(WaitUntil([&] {
            return Shows(card, rows[index].picture) &&
                   Picture(card, rows[index].picture)->toolTip() == rows[index].toolTip;
        })) << Picture(card, rows[index].picture)->toolTip().toStdString();
        for (const char* other : {"online", "hostUp", "offline"}) {
            if (std::string_view(other) != rows[index].picture) {
                EXPECT_FALSE(Shows(card, other)) << other;
            }
        }
    }
    EXPECT_FALSE(watch.changed);
    for (const Row& row : rows)
        CardList::Instance().Remove(row.name);
}

} // namespace
