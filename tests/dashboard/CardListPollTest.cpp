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
    static QWidget* Online(TfrmCard* card) { return card->findChild<QWidget*>(u"online"_qs); }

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
    VisibilityWatch watch;
    Online(removed)->installEventFilter(&watch);

    QObject answers;
    Pass(answers);
    // Both answers wait in the queue; the card goes before they are handled.
    CardList::Instance().Remove(u"removed"_qs);
    EXPECT_TRUE(WaitUntil([&] { return Online(kept)->isVisibleTo(kept); }));
    EXPECT_FALSE(watch.changed);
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
    EXPECT_FALSE(WaitUntil(
        [&] { return Online(first)->isVisibleTo(first) || Online(second)->isVisibleTo(second); },
        std::chrono::milliseconds(500)));
}

} // namespace
