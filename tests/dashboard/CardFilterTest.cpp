#include "CardFilter.h"

#include "CardList.h"
#include "DashboardTestSupport.h"
#include "TfrmCard.h"

#include <QLabel>
#include <gtest/gtest.h>

namespace {

TEST(CardFilterTest, MatchesNameOrAddressIgnoringCase) {
    const struct {
        const char* text;
        const char* name;
        const char* address;
        bool matches;
    } rows[] = {
        {"", "Office PC", "10.0.0.5", true},       // no text keeps every card
        {"office", "Office PC", "10.0.0.5", true}, // case does not count
        {"PC", "Office pc", "", true},
        {"fice P", "Office PC", "", true},               // inside the name, blank included
        {"10.0.0", "Office PC", "10.0.0.5:5901", true},  // the address
        {"0.0.1:55", "Till 3", "127.0.0.1:5500", true},  // across the address's colon
        {"localhost", "Till 3", "LOCALHOST:5500", true}, // case does not count in the address
        {"5901", "Office PC", "10.0.0.5", false},
        {"Office PC ", "Office PC", "", false}, // a trailing blank is typed text too
        {"ä", "Bäckerei", "", true},            // beyond ASCII
        {"Ä", "Bäckerei", "", true},
        {"x", "", "", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(CardFilter(QString::fromUtf8(row.text))
                      .Matches(QString::fromUtf8(row.name), QString::fromUtf8(row.address)),
                  row.matches)
            << '"' << row.text << "\" against " << row.name << " / " << row.address;
}

TEST_F(DashboardTest, FilterShowsMatchingCardsAndLeavesTheTileAlone) {
    FakeCardHost host;
    QWidget dashboard;
    auto* tile = new QLabel(u"Create new session"_qs, &dashboard);
    auto create = [&](const QString& name, const QString& host_) {
        SessionRecord record;
        record.host = host_;
        return TfrmCard::Create(host, &dashboard, name, record);
    };
    TfrmCard* office = create(u"Office"_qs, u"10.0.0.5"_qs);
    TfrmCard* till = create(u"Till"_qs, u"127.0.0.2"_qs);
    TfrmCard* leaving = create(u"Old office"_qs, u"127.0.0.3"_qs);
    // Removed: hidden and unregistered, released once the event loop turns.
    CardList::Instance().Remove(u"Old office"_qs);
    leaving->hide();

    CardFilter::Count count = CardFilter(u"OFFICE"_qs).Apply(dashboard);
    EXPECT_EQ(count.shown, 1);
    EXPECT_EQ(count.total, 2);
    EXPECT_FALSE(office->isHidden());
    EXPECT_TRUE(till->isHidden());
    EXPECT_TRUE(leaving->isHidden()) << "a removed card does not come back";
    EXPECT_FALSE(tile->isHidden());

    count = CardFilter(u"127.0.0"_qs).Apply(dashboard);
    EXPECT_EQ(count.shown, 1);
    EXPECT_TRUE(office->isHidden());
    EXPECT_FALSE(till->isHidden());

    count = CardFilter({}).Apply(dashboard);
    EXPECT_EQ(count.shown, 2);
    EXPECT_FALSE(office->isHidden());
    EXPECT_FALSE(till->isHidden());
    EXPECT_FALSE(tile->isHidden());
    CardList::Instance().Remove(u"Office"_qs);
    CardList::Instance().Remove(u"Till"_qs);
}

} // namespace
