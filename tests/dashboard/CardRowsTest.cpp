#include "CardRows.h"

#include "DashboardTestSupport.h"
#include "SessionCard.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

using Kind = CardRows::Kind;

class CardRowsTest : public DashboardTest {
protected:
    SessionCard* Card(const QString& name, const QString& host, const QString& group = {}) {
        auto card = std::make_unique<SessionCard>(host_);
        card->SetName(name);
        SessionRecord record;
        record.host = host;
        record.group = group;
        card->SetSession(record);
        cards_.push_back(std::move(card));
        return cards_.back().get();
    }

    static QStringList Shown(const CardRows& rows) {
        QStringList names;
        for (const CardRows::Row& row : rows.Rows())
            names.append(row.kind == Kind::Tile ? u"<tile>"_qs
                         : row.kind == Kind::Header
                             ? u"#"_qs + rows.Headers()[row.header].path + u' ' +
                                   QString::number(rows.Headers()[row.header].count)
                             : row.card->Name());
        return names;
    }

    FakeCardHost host_;
    std::vector<std::unique_ptr<SessionCard>> cards_;
};

TEST_F(CardRowsTest, TheTileFirstThenTheCardsTheFilterKeepsInTheirOrder) {
    CardRows rows;
    EXPECT_EQ(Shown(rows), QStringList{u"<tile>"_qs}) << "no sessions: the tile alone";
    SessionCard* office = Card(u"Office"_qs, u"10.0.0.5"_qs);
    SessionCard* till = Card(u"Till"_qs, u"192.168.7.1"_qs);
    SessionCard* back = Card(u"Back office"_qs, u"10.0.0.6"_qs);
    SessionCard* leaving = Card(u"Old office"_qs, u"10.0.0.9"_qs);
    for (SessionCard* card : {office, till, back, leaving})
        rows.Append(card);
    EXPECT_TRUE(rows.Drop(leaving)) << "removed: off the dashboard for good";
    EXPECT_FALSE(rows.Drop(leaving));

    const struct {
        const char* filter;
        QStringList shown;
    } steps[] = {
        {"", {u"<tile>"_qs, u"Office"_qs, u"Till"_qs, u"Back office"_qs}},
        {"OFFICE", {u"<tile>"_qs, u"Office"_qs, u"Back office"_qs}},
        {"192.168", {u"<tile>"_qs, u"Till"_qs}}, // by address
        {"x", {u"<tile>"_qs}},                   // nothing matches: the tile stays
        {"", {u"<tile>"_qs, u"Office"_qs, u"Till"_qs, u"Back office"_qs}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.filter);
        rows.SetFilter(QString::fromLatin1(step.filter));
        EXPECT_EQ(Shown(rows), step.shown);
        EXPECT_EQ(rows.Counted().shown, step.shown.size() - 1);
        EXPECT_EQ(rows.Counted().total, 3) << "a removed card is not counted";
    }
    EXPECT_EQ(rows.RowOf(till), 2);
    EXPECT_EQ(rows.RowOf(leaving), -1);
    rows.SetFilter(u"office"_qs);
    EXPECT_EQ(rows.RowOf(till), -1) << "filtered out";
    EXPECT_EQ(rows.RowOf(back), 2);
    EXPECT_EQ(rows.Cards(), (QList<SessionCard*>{office, till, back})) << "all listed, in order";
}

TEST_F(CardRowsTest, TheRowsFollowWhatTheCardsShowNow) {
    CardRows rows;
    SessionCard* card = Card(u"Lab"_qs, u"10.1.1.1"_qs);
    rows.Append(card);
    rows.SetFilter(u"10.2"_qs);
    EXPECT_EQ(Shown(rows), QStringList{u"<tile>"_qs});
    SessionRecord moved;
    moved.host = u"10.2.2.2"_qs;
    card->SetSession(moved);
    // Worked out again when the filter is set again, as every key typed in it does.
    rows.SetFilter(u"10.2."_qs);
    EXPECT_EQ(Shown(rows), (QStringList{u"<tile>"_qs, u"Lab"_qs}));
}

TEST_F(CardRowsTest, GroupedCardsStandUnderTheirHeadersAndTheFilterMatchesTheGroup) {
    CardRows rows;
    SessionCard* till = Card(u"Till"_qs, u"127.0.0.1"_qs, u"Berlin/Shop"_qs);
    SessionCard* desk = Card(u"Desk"_qs, u"127.0.0.2"_qs);
    SessionCard* office = Card(u"Office"_qs, u"127.0.0.3"_qs, u"Berlin"_qs);
    for (SessionCard* card : {till, desk, office})
        rows.Append(card);
    EXPECT_EQ(Shown(rows), (QStringList{u"<tile>"_qs, u"Desk"_qs, u"#Berlin 2"_qs, u"Office"_qs,
                                        u"#Berlin/Shop 1"_qs, u"Till"_qs}));
    EXPECT_EQ(rows.RowOfHeader(u"Berlin/Shop"_qs), 4);
    EXPECT_EQ(rows.RowOf(till), 5);

    rows.SetFilter(u"shop"_qs); // the group's name only
    EXPECT_EQ(Shown(rows),
              (QStringList{u"<tile>"_qs, u"#Berlin 1"_qs, u"#Berlin/Shop 1"_qs, u"Till"_qs}));
    EXPECT_EQ(rows.Counted().shown, 1);
    rows.SetFilter({});

    rows.SetCollapsed(u"Berlin"_qs, true);
    EXPECT_EQ(Shown(rows), (QStringList{u"<tile>"_qs, u"Desk"_qs, u"#Berlin 2"_qs}));
    EXPECT_EQ(rows.Counted().shown, 3) << "collapsed cards still count as kept by the filter";
    EXPECT_EQ(rows.RowOf(office), -1);
    EXPECT_EQ(rows.Collapsed(), QSet<QString>{u"Berlin"_qs});

    // A card moved to another group moves once the rows learn of it.
    SessionRecord moved = desk->Session();
    moved.group = u"Berlin"_qs;
    desk->SetSession(moved);
    rows.Invalidate();
    rows.SetCollapsed(u"Berlin"_qs, false);
    EXPECT_EQ(Shown(rows), (QStringList{u"<tile>"_qs, u"#Berlin 3"_qs, u"Desk"_qs, u"Office"_qs,
                                        u"#Berlin/Shop 1"_qs, u"Till"_qs}));
}

} // namespace
