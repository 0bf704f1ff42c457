#include "GroupTree.h"

#include <gtest/gtest.h>

namespace {

using Row = GroupTree::Row;

// One line per row: "#" and the count for a header, indented by depth and marked "+" when
// collapsed; the session index for a session.
std::string Layout(const std::vector<Row>& rows) {
    std::string out;
    for (const Row& row : rows) {
        if (row.kind == Row::Kind::Header)
            out += std::string(static_cast<std::size_t>(row.depth) * 2, ' ') +
                   (row.collapsed ? "+" : "#") + row.title.toStdString() + " " +
                   std::to_string(row.count) + " [" + row.path.toStdString() + "]\n";
        else
            out += std::to_string(row.session) + "\n";
    }
    return out;
}

TEST(GroupTreeTest, NormalizeTrimsPartsAndDropsEmptyOnes) {
    const std::pair<QString, QString> cases[] = {
        {u""_qs, u""_qs},
        {u"Berlin"_qs, u"Berlin"_qs},
        {u" Berlin / Floor 2 "_qs, u"Berlin/Floor 2"_qs}, // blanks around the parts
        {u"/Berlin//Floor 2/"_qs, u"Berlin/Floor 2"_qs},  // empty parts
        {u" / / "_qs, u""_qs},                            // nothing but separators: no group
        {u"Büro €"_qs, u"Büro €"_qs},                     // any text inside a part
    };
    for (const auto& [stored, normal] : cases)
        EXPECT_EQ(GroupTree::Normalize(stored), normal) << stored.toStdString();
    EXPECT_EQ(GroupTree::Ancestry(u"A/B/C"_qs), (QStringList{u"A"_qs, u"A/B"_qs, u"A/B/C"_qs}));
    EXPECT_EQ(GroupTree::Ancestry(u""_qs), QStringList{});
}

TEST(GroupTreeTest, UngroupedFirstThenGroupsInFileOrderWithNestedCounts) {
    GroupTree tree;
    tree.Build({u"Berlin/Floor 2"_qs, u""_qs, u"Paris"_qs, u"Berlin"_qs, u"Berlin/Floor 1"_qs,
                u"Berlin/Floor 2"_qs, u""_qs, u" Paris "_qs});
    EXPECT_EQ(Layout(tree.Rows()), "1\n"
                                   "6\n"
                                   "#Berlin 4 [Berlin]\n"
                                   "3\n" // a group's own sessions before its subgroups
                                   "  #Floor 2 2 [Berlin/Floor 2]\n"
                                   "0\n"
                                   "5\n"
                                   "  #Floor 1 1 [Berlin/Floor 1]\n"
                                   "4\n"
                                   "#Paris 2 [Paris]\n"
                                   "2\n"
                                   "7\n");
}

TEST(GroupTreeTest, ACollapsedGroupShowsItsHeaderAloneWithItsWholeCount) {
    GroupTree tree;
    tree.Build({u"A/B"_qs, u"A"_qs, u"C"_qs, u"A/B/D"_qs});
    tree.SetCollapsed(u"A/B"_qs, true);
    EXPECT_EQ(Layout(tree.Rows()), "#A 3 [A]\n1\n  +B 2 [A/B]\n#C 1 [C]\n2\n");
    tree.SetCollapsed(u"A"_qs, true);
    EXPECT_EQ(Layout(tree.Rows()), "+A 3 [A]\n#C 1 [C]\n2\n");
    // Opening the top again shows the inner group as it was left.
    tree.SetCollapsed(u"A"_qs, false);
    EXPECT_EQ(Layout(tree.Rows()), "#A 3 [A]\n1\n  +B 2 [A/B]\n#C 1 [C]\n2\n");

    // Kept by path across a rebuild, also while no session uses it.
    tree.Build({u"C"_qs});
    EXPECT_TRUE(tree.IsCollapsed(u"A/B"_qs));
    tree.Build({u"A/B"_qs});
    EXPECT_EQ(Layout(tree.Rows()), "#A 1 [A]\n  +B 1 [A/B]\n");
}

TEST(GroupTreeTest, AFilterCountsMatchesAndLeavesOutGroupsWithoutOne) {
    GroupTree tree;
    tree.Build({u""_qs, u"A"_qs, u"A/B"_qs, u"C"_qs, u"A/B"_qs});
    const std::vector<bool> matches = {false, false, true, false, true};
    EXPECT_EQ(Layout(tree.Rows(&matches)), "#A 2 [A]\n  #B 2 [A/B]\n2\n4\n");
    tree.SetCollapsed(u"A"_qs, true);
    EXPECT_EQ(Layout(tree.Rows(&matches)), "+A 2 [A]\n");
    const std::vector<bool> none(5, false);
    EXPECT_TRUE(tree.Rows(&none).empty());
}

TEST(GroupTreeTest, NoGroupsShowsTheSessionsAloneInFileOrder) {
    GroupTree tree;
    EXPECT_TRUE(tree.Rows().empty()) << "nothing built";
    tree.Build({u""_qs, u""_qs, u""_qs});
    EXPECT_EQ(Layout(tree.Rows()), "0\n1\n2\n");
}

} // namespace
