#include "CardList.h"

#include "DashboardTestSupport.h"
#include "TfrmCard.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace {

// The registry is process-wide, so every case cleans up: a card destroyed by its owner here
// unregisters itself.
class CardListTest : public ::testing::Test {
protected:
    TfrmCard* Register(const QString& name, const QString& host = QString()) {
        auto card = std::make_unique<TfrmCard>(nullptr, host_);
        SessionRecord record;
        record.name = name;
        record.host = host;
        card->SetName(name);
        card->SetSession(record);
        CardList::Instance().Add(name, card.get());
        cards_.push_back(std::move(card));
        return cards_.back().get();
    }

    static QStringList Names() {
        QStringList names;
        for (const PollTarget& target : CardList::Instance().PollTargets())
            names.append(target.name);
        return names;
    }

    FakeCardHost host_;
    std::vector<std::unique_ptr<TfrmCard>> cards_;
};

TEST_F(CardListTest, InstanceIsOneObjectForAllThreads) {
    std::vector<CardList*> seen(4, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &CardList::Instance(); });
    for (std::thread& thread : threads)
        thread.join();
    for (CardList* list : seen)
        EXPECT_EQ(list, &CardList::Instance());
}

TEST_F(CardListTest, EmptyRegistryYieldsNoTargets) {
    EXPECT_TRUE(CardList::Instance().PollTargets().isEmpty());
}

TEST_F(CardListTest, GetOfUnknownNameAddsNothing) {
    CardList& list = CardList::Instance();
    EXPECT_EQ(list.Get(u"unknown"_qs), nullptr);
    EXPECT_FALSE(list.Exists(u"unknown"_qs));
    EXPECT_FALSE(Names().contains(u"unknown"_qs));
}

TEST_F(CardListTest, AddGetExists) {
    TfrmCard* card = Register(u"Office"_qs, u"10.0.0.5"_qs);
    CardList& list = CardList::Instance();
    EXPECT_TRUE(list.Exists(u"Office"_qs));
    EXPECT_EQ(list.Get(u"Office"_qs), card);
    EXPECT_FALSE(list.Exists(u"Office "_qs)) << "no trimming";
    EXPECT_FALSE(list.Exists(u"office"_qs)) << "case-sensitive";
}

TEST_F(CardListTest, NullCardIsNotRegistered) {
    CardList::Instance().Add(u"nothing"_qs, nullptr);
    EXPECT_FALSE(CardList::Instance().Exists(u"nothing"_qs));
}

TEST_F(CardListTest, AddingANameAgainReplacesTheCard) {
    Register(u"Twice"_qs, u"first"_qs);
    TfrmCard* second = Register(u"Twice"_qs, u"second"_qs);
    EXPECT_EQ(CardList::Instance().Get(u"Twice"_qs), second);
    const QList<PollTarget> targets = CardList::Instance().PollTargets();
    ASSERT_EQ(targets.size(), 1);
    EXPECT_EQ(targets[0].host, u"second"_qs);
}

TEST_F(CardListTest, RemoveOfUnknownNameChangesNothing) {
    TfrmCard* card = Register(u"Keep"_qs, u"keep.example"_qs);
    const QList<PollTarget> before = CardList::Instance().PollTargets();
    CardList::Instance().Remove(u"Kee"_qs);
    CardList::Instance().Remove(u"keep"_qs);
    EXPECT_EQ(CardList::Instance().PollTargets(), before);
    EXPECT_EQ(CardList::Instance().Get(u"Keep"_qs), card);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(CardList::Instance().Get(u"Keep"_qs), card) << "no card was released";
}

TEST_F(CardListTest, NamesDifferingInCaseAreSeparateEntries) {
    TfrmCard* lower = Register(u"abc"_qs, u"lower"_qs);
    TfrmCard* upper = Register(u"ABC"_qs, u"upper"_qs);
    CardList& list = CardList::Instance();
    EXPECT_EQ(list.Get(u"abc"_qs), lower);
    EXPECT_EQ(list.Get(u"ABC"_qs), upper);
    EXPECT_EQ(list.PollTargets().size(), 2);
}

TEST_F(CardListTest, PollTargetsInOrdinalOrderWithHosts) {
    // Inserted out of order: "B" (0x42) sorts before "a" (0x61), a prefix before the longer name,
    // and a character above the Basic Multilingual Plane (a surrogate pair, 0xD83D...) after "z".
    Register(u"abc"_qs, u"h-abc"_qs);
    Register(u"a"_qs, u"h-a"_qs);
    Register(u"z"_qs, u"h-z"_qs);
    Register(u"\U0001F5A5"_qs, u"h-pc"_qs);
    Register(u"ab"_qs, u"h-ab"_qs);
    Register(u"B"_qs, u"h-B"_qs);
    const QList<PollTarget> expected{{u"B"_qs, u"h-B"_qs},   {u"a"_qs, u"h-a"_qs},
                                     {u"ab"_qs, u"h-ab"_qs}, {u"abc"_qs, u"h-abc"_qs},
                                     {u"z"_qs, u"h-z"_qs},   {u"\U0001F5A5"_qs, u"h-pc"_qs}};
    EXPECT_EQ(CardList::Instance().PollTargets(), expected);
}

TEST_F(CardListTest, CardWithoutSessionYieldsEmptyHost) {
    auto card = std::make_unique<TfrmCard>(nullptr, host_);
    CardList::Instance().Add(u"Fresh"_qs, card.get());
    const QList<PollTarget> targets = CardList::Instance().PollTargets();
    ASSERT_EQ(targets.size(), 1);
    EXPECT_EQ(targets[0], (PollTarget{u"Fresh"_qs, QString()}));
}

TEST_F(CardListTest, StopRequestStaysSet) {
    CardList& list = CardList::Instance();
    list.StopPolling();
    EXPECT_TRUE(list.IsStopRequested());
    list.StopPolling();
    list.Add(u"After stop"_qs, new TfrmCard(nullptr, host_));
    list.Remove(u"After stop"_qs);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(list.IsStopRequested());
    EXPECT_TRUE(CardList::Instance().IsStopRequested());
}

TEST_F(CardListTest, RemovedCardIsReleasedOnlyAfterTheEventReturns) {
    auto* card = new TfrmCard(nullptr, host_);
    CardList::Instance().Add(u"Doomed"_qs, card);
    QPointer<TfrmCard> watch(card);

    bool aliveInHandler = false;
    bool registeredInHandler = true;
    QEventLoop loop;
    // As the card's own click handler would: remove it, then go on using it.
    QTimer::singleShot(0, card, [&] {
        CardList::Instance().Remove(u"Doomed"_qs);
        registeredInHandler = CardList::Instance().Exists(u"Doomed"_qs);
        card->SetReachability(Reachability::Online, {});
        aliveInHandler = !watch.isNull();
        loop.quit();
    });
    loop.exec();
    EXPECT_TRUE(aliveInHandler);
    EXPECT_FALSE(registeredInHandler);
    EXPECT_TRUE(QTest::qWaitFor([&] { return watch.isNull(); }, 5000))
        << "released once control is back in the event loop";
}

TEST_F(CardListTest, CardDestroyedByItsOwnerUnregistersItself) {
    {
        QWidget dashboard;
        auto* card = new TfrmCard(&dashboard, host_);
        CardList::Instance().Add(u"Owned"_qs, card);
        CardList::Instance().Add(u"Owned too"_qs, card);
        EXPECT_TRUE(CardList::Instance().Exists(u"Owned"_qs));
    }
    EXPECT_FALSE(CardList::Instance().Exists(u"Owned"_qs));
    EXPECT_FALSE(CardList::Instance().Exists(u"Owned too"_qs));
    EXPECT_TRUE(CardList::Instance().PollTargets().isEmpty());
}

} // namespace
