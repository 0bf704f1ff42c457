#include "CardList.h"

#include "CardPanel.h"
#include "DashboardTestSupport.h"
#include "SessionCard.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// The registry is process-wide, so every case cleans up: a card destroyed by its owner here
// unregisters itself.
class CardListTest : public ::testing::Test {
protected:
    SessionCard* Register(const QString& name, const QString& host = QString()) {
        auto card = std::make_unique<SessionCard>(host_);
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
    std::vector<std::unique_ptr<SessionCard>> cards_;
};

// Session names are compared as they are stored: two sessions whose names differ only in case or
// in a blank are two cards.
TEST_F(CardListTest, RegistersCardsUnderTheirExactName) {
    CardList& list = CardList::Instance();
    EXPECT_EQ(list.Get(u"Office"_qs), nullptr);
    EXPECT_FALSE(list.Exists(u"Office"_qs)) << "Get adds no entry";
    list.Add(u"Office"_qs, nullptr);
    EXPECT_FALSE(list.Exists(u"Office"_qs)) << "every entry holds a card";

    SessionCard* office = Register(u"Office"_qs, u"h-office"_qs);
    SessionCard* upper = Register(u"OFFICE"_qs, u"h-upper"_qs);
    EXPECT_EQ(list.Get(u"Office"_qs), office);
    EXPECT_EQ(list.Get(u"OFFICE"_qs), upper);
    EXPECT_FALSE(list.Exists(u"office"_qs));
    EXPECT_FALSE(list.Exists(u"Office "_qs));

    list.Remove(u"office"_qs);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(list.Get(u"Office"_qs), office) << "removing another name releases nothing";

    SessionCard* replacement = Register(u"Office"_qs, u"h-replacement"_qs);
    EXPECT_EQ(list.Get(u"Office"_qs), replacement);
    EXPECT_EQ(list.PollTargets(), (QList<PollTarget>{{u"OFFICE"_qs, u"h-upper"_qs},
                                                     {u"Office"_qs, u"h-replacement"_qs}}));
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
    auto card = std::make_unique<SessionCard>(host_);
    CardList::Instance().Add(u"Fresh"_qs, card.get());
    const QList<PollTarget> targets = CardList::Instance().PollTargets();
    ASSERT_EQ(targets.size(), 1);
    EXPECT_EQ(targets[0], (PollTarget{u"Fresh"_qs, QString()}));
}

TEST_F(CardListTest, RemovedCardIsReleasedOnlyAfterTheEventReturns) {
    auto* card = new SessionCard(host_);
    CardList::Instance().Add(u"Doomed"_qs, card);
    QPointer<SessionCard> watch(card);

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
        CardPanel dashboard;
        auto* card = new SessionCard(host_);
        dashboard.Append(card);
        CardList::Instance().Add(u"Owned"_qs, card);
        CardList::Instance().Add(u"Owned too"_qs, card);
        EXPECT_TRUE(CardList::Instance().Exists(u"Owned"_qs));
    }
    EXPECT_FALSE(CardList::Instance().Exists(u"Owned"_qs));
    EXPECT_FALSE(CardList::Instance().Exists(u"Owned too"_qs));
    EXPECT_TRUE(CardList::Instance().PollTargets().isEmpty());
}

} // namespace
