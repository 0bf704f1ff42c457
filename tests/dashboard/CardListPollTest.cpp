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

TEST_F(DashboardTest, APassShowsItsAnswersOnlyOnCardsStillRegistered) {
    const std::uint16_t port = LoopbackSocket::FreePort();
    AliveProcess responder({"--port", std::to_string(port)});
    ASSERT_TRUE(responder.WaitUntilListening(std::chrono::seconds(5))) << responder.Errors();

    FakeCardHost host;
    QWidget dashboard;
    SessionRecord record;
    record.host = QStringLiteral("127.0.0.1:%1").arg(port);
    TfrmCard* kept = TfrmCard::Create(host, &dashboard, u"kept"_qs, record);
    TfrmCard* removed = TfrmCard::Create(host, &dashboard, u"removed"_qs, record);
    ReleaseWatch watch;
    removed->installEventFilter(&watch);

    QObject answers;
    std::thread pass([&] { CardList::Instance().PollAll(&answers); });
    pass.join();
    // Both answers wait in the queue; the card goes before they are handled.
    CardList::Instance().Remove(u"removed"_qs);
    EXPECT_TRUE(
        WaitUntil([&] { return kept->ShownReachability() == CardFace::Reachability::Online; }));
    EXPECT_TRUE(WaitUntil([&] { return watch.shown.has_value(); }));
    EXPECT_EQ(watch.shown, CardFace::Reachability::Offline);
    CardList::Instance().Remove(u"kept"_qs);
}

} // namespace
