#include "ToolbarPlacement.h"

#include <gtest/gtest.h>

namespace {

using Position = ToolbarPlacement::Position;

TEST(ToolbarPlacement, EachPositionTakesWhatItsButtonsNeedAndNoLessThanItsMinimum) {
    struct Row {
        const char* why;
        Position position;
        int rowHeight;
        int columnWidth;
        bool shown;
        bool row;
        int extent;
    };
    const Row rows[] = {
        {"low buttons along the top still get the minimum height", Position::Top, 20, 90, true,
         true, 64},
        {"buttons with labels get their height and the margins above and below", Position::Top, 89,
         90, true, true, 104},
        {"a narrow column gets the minimum width", Position::Left, 89, 90, true, false, 120},
        {"a wide label widens the column", Position::Left, 89, 151, true, false, 151},
        {"removed takes nothing of the page", Position::Removed, 89, 151, false, true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        const ToolbarPlacement::Placement placement =
            ToolbarPlacement::For(row.position, row.rowHeight, row.columnWidth);
        EXPECT_EQ(placement.shown, row.shown);
        EXPECT_EQ(placement.row, row.row);
        EXPECT_EQ(placement.extent, row.extent);
    }
    EXPECT_EQ(ToolbarPlacement::For(Position::Top, 89, 90).margins, QMargins(3, 3, 3, 12));
    EXPECT_EQ(ToolbarPlacement::For(Position::Left, 89, 90).margins, QMargins());
}

} // namespace
