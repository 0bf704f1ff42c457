#include "AliveProcess.h"
#include "CardList.h"
#include "DashboardTestSupport.h"
#include "LoopbackSocket.h"
#include "TfrmCard.h"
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
            shown = static_cast<TfrmCard*>(watched)->ShownReachability();
        return false;
    }
};

// Cards on a dashboard whose sessions' host is a live responder on loopback.
class CardListPollTest : public DashboardTest {
protected:
    void SetUp() override {
        DashboardTest::SetUp();
        const std::uint16_t port = LoopbackSocket::FreePort();
        responder_.emplace(std::vector<std::string>{"--port", std::to_string(port)});
        ASSERT_TRUE(responder_->WaitUntilListening(std::chrono::seconds(5)))
            << responder_->Errors();
        record_.host = QStringLiteral("127.0.0.1:%1").arg(port);
    }

    TfrmCard* Card(const QString& name) {
        return TfrmCard::Create(host_, &dashboard_, name, record_);
    }
    static bool ShowsOnline(const TfrmCard* card) {
        return card->ShownReachability() == CardFace::Reachability::Online;
    }

    // One pass, on a thread of its own as on the poll thread; its answers wait in the queue.
    static void Pass(QObject& answers) {
        std::thread pass([&] { CardList::Instance().PollAll(&answers); });
        pass.join();
    }

    std::optional<AliveProcess> responder_;
    FakeCardHost host_;
    QWidget dashboard_;
    SessionRecord record_;
};

TEST_F(CardListPollTest, APassShowsItsAnswersOnlyOnCardsStillRegistered) {
    TfrmCard* kept = Card(u"kept"_qs);
    TfrmCard* removed = Card(u"removed"_qs);
    ReleaseWatch watch;
    removed->installEventFilter(&watch);

    QObject answers;
    Pass(answers);
    // Both answers wait in the queue; the card goes before they are handled.
    CardList::Instance().Remove(u"removed"_qs);
    EXPECT_TRUE(WaitUntil([&] { return ShowsOnline(kept); }));
    EXPECT_TRUE(WaitUntil([&] { return watch.shown.has_value(); }));
    EXPECT_EQ(watch.shown, CardFace::Reachability::Offline);
    CardList::Instance().Remove(u"kept"_qs);
}

TEST_F(CardListPollTest, AStopRequestEndsThePassAndDropsTheAnswerUnderWay) {
    TfrmCard* first = Card(u"first"_qs);
    TfrmCard* second = Card(u"second"_qs);

    // As the main window does when it closes while a pass runs.
    CardList::Instance().StopPolling();
    QObject answers;
    Pass(answers);
    // Long enough for queued answers to arrive and show.
    EXPECT_FALSE(WaitUntil([&] { return ShowsOnline(first) || ShowsOnline(second); },
                           std::chrono::milliseconds(500)));
}

} // namespace
