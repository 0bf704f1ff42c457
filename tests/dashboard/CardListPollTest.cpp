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
    VisibilityWatch watch;
    removed->findChild<QWidget*>(u"online"_qs)->installEventFilter(&watch);

    QObject answers;
    std::thread pass([&] { CardList::Instance().PollAll(&answers); });
    pass.join();
    // Both answers wait in the queue; the card goes before they are handled.
    CardList::Instance().Remove(u"removed"_qs);
    EXPECT_TRUE(
        WaitUntil([&] { return kept->findChild<QWidget*>(u"online"_qs)->isVisibleTo(kept); }));
    EXPECT_FALSE(watch.changed);
    CardList::Instance().Remove(u"kept"_qs);
}

} // namespace
