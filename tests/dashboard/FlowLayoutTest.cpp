#include "FlowLayout.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr QMargins Margins(25, 0, 25, 0);
constexpr QSize Card(292, 186);

std::vector<QRect> Placed(const FlowLayout& flow) {
    std::vector<QRect> rects;
    for (int index = 0; index < flow.Count(); ++index)
        rects.push_back(flow.Geometry(index));
    return rects;
}

TEST(FlowLayoutTest, FillsRowsLeftToRightAndWrapsWhenTheNextDoesNotFit) {
    const struct {
        const char* why;
        int width;
        int items;
        int columns;
    } rows[] = {
        {"three fit exactly", 25 + 3 * 292 + 25, 5, 3},
        {"a pixel short of three", 25 + 3 * 292 + 24, 5, 2},
        {"narrower than one: one to a row all the same", 200, 3, 1},
        {"wide", 2000, 7, 6},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        FlowLayout flow(Margins, 0);
        flow.Arrange(row.width, QList<QSize>(row.items, Card));
        ASSERT_EQ(flow.Count(), row.items);
        for (int index = 0; index < row.items; ++index)
            EXPECT_EQ(
                flow.Geometry(index),
                QRect(QPoint(25 + index % row.columns * 292, index / row.columns * 186), Card))
                << "item " << index;
        const int lines = (row.items + row.columns - 1) / row.columns;
        EXPECT_EQ(flow.Height(), lines * 186);
        EXPECT_EQ(flow.HeightFor(row.width, QList<QSize>(row.items, Card)), flow.Height())
            << "measured as it is placed";
    }
}

TEST(FlowLayoutTest, MarginsSpacingAndItemsOfDifferentSizes) {
    FlowLayout flow(QMargins(10, 5, 10, 7), 4);
    // A row as high as its highest item; the next row starts below it and the spacing.
    flow.Arrange(10 + 100 + 4 + 50 + 10, {QSize(100, 20), QSize(50, 60), QSize(30, 10)});
    EXPECT_EQ(Placed(flow), (std::vector<QRect>{QRect(10, 5, 100, 20), QRect(114, 5, 50, 60),
                                                QRect(10, 69, 30, 10)}));
    EXPECT_EQ(flow.Height(), 69 + 10 + 7);

    FlowLayout empty(QMargins(10, 5, 10, 7), 4);
    empty.Arrange(300, {});
    EXPECT_EQ(empty.Height(), 12) << "the margins alone";
    EXPECT_EQ(empty.ItemsIn(0, 1000), std::pair(0, 0));
}

TEST(FlowLayoutTest, FindsTheItemsOfTheRowsInABand) {
    FlowLayout flow(Margins, 0);
    // Three to a row, rows at 0, 186, 372, ... for ten thousand items.
    flow.Arrange(25 + 3 * 292 + 25, QList<QSize>(10000, Card));
    const struct {
        const char* why;
        int top;
        int bottom;
        std::pair<int, int> items;
    } rows[] = {
        {"the first screen", 0, 600, {0, 12}},
        {"a band inside one row", 200, 300, {3, 6}},
        {"a band ending on a row's first line", 0, 186, {0, 6}},
        {"a band starting on a row's last line", 185, 185, {0, 3}},
        {"the last row, which holds one item", 3333 * 186, 3333 * 186 + 500, {9999, 10000}},
        {"below everything", 3334 * 186, 3334 * 186 + 500, {0, 0}},
        {"above everything", -500, -1, {0, 0}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(flow.ItemsIn(row.top, row.bottom), row.items) << row.why;
}

// A group's header stands on a row of its own, as wide as the row, wherever it comes.
TEST(FlowLayoutTest, AFullWidthItemTakesARowOfItsOwn) {
    FlowLayout flow(Margins, 0);
    const QSize header(FlowLayout::FullWidth, 34);
    flow.Arrange(25 + 3 * 292 + 25, {Card, header, Card, Card, header, header, Card});
    EXPECT_EQ(Placed(flow),
              (std::vector<QRect>{QRect(25, 0, 292, 186), QRect(25, 186, 3 * 292, 34),
                                  QRect(25, 220, 292, 186), QRect(317, 220, 292, 186),
                                  QRect(25, 406, 3 * 292, 34), QRect(25, 440, 3 * 292, 34),
                                  QRect(25, 474, 292, 186)}));
    EXPECT_EQ(flow.Height(), 474 + 186);
    EXPECT_EQ(flow.ItemsIn(406, 460), std::pair(4, 6)) << "each header is a row for the search";
}

} // namespace
