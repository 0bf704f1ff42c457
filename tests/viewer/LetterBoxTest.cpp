#include "LetterBox.h"

#include <gtest/gtest.h>

namespace {

TEST(LetterBox, FitsThePictureCentredWithBands) {
    struct Row {
        const char* why;
        QSize panel;
        double ratio;
        QRect expected;
    };
    const Row rows[] = {
        {"square picture in a wide panel: bands left and right",
         {800, 600},
         1.0,
         {100, 0, 600, 600}},
        {"wide picture: bands above and below, height truncated",
         {800, 600},
         1.77,
         {0, 74, 800, 451}},
        {"tall picture in a wide panel", {800, 600}, 0.5, {250, 0, 300, 600}},
        {"odd band splits truncate toward zero", {801, 600}, 1.0, {100, 0, 600, 600}},
        {"a ratio of 0 places nothing", {800, 600}, 0.0, {}},
        {"a negative ratio places nothing", {800, 600}, -1.5, {}},
        {"a panel without width places nothing", {0, 600}, 1.0, {}},
        {"a panel without height places nothing", {800, 0}, 1.0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(LetterBox(row.panel, row.ratio), row.expected);
    }
}

} // namespace
