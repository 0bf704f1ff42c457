#include "PictureScaling.h"

#include "HostKeyName.h"

#include <gtest/gtest.h>

namespace {

using Mode = PictureScaling::Mode;
constexpr int Bar = 16;

struct Row {
    const char* why;
    Mode mode;
    QSize area;
    QSize picture;
    QPoint scroll;
    QRect window;
    bool horizontal;
    bool vertical;
    QPoint scrolled;
};

TEST(PictureScalingTest, EachModePlacesTheWindowAndTheBars) {
    const Row rows[] = {
        {"fit letter-boxes by the ratio",
         Mode::Fit,
         {800, 600},
         {1024, 768},
         {},
         {0, 0, 800, 600},
         false,
         false,
         {}},
        {"fit ignores the scroll",
         Mode::Fit,
         {1000, 600},
         {1024, 768},
         {50, 50},
         {100, 0, 800, 600},
         false,
         false,
         {}},
        {"resize remote fills the area whatever the picture",
         Mode::ResizeRemote,
         {900, 500},
         {1024, 768},
         {},
         {0, 0, 900, 500},
         false,
         false,
         {}},
        {"1:1 of a smaller picture centres it",
         Mode::OneToOne,
         {1000, 700},
         {800, 600},
         {},
         {100, 50, 800, 600},
         false,
         false,
         {}},
        {"1:1 of a picture exactly as large needs no bar",
         Mode::OneToOne,
         {800, 600},
         {800, 600},
         {},
         {0, 0, 800, 600},
         false,
         false,
         {}},
        {"1:1 wider than the area: a bar below, which makes it overflow in height too",
         Mode::OneToOne,
         {1000, 600},
         {1024, 590},
         {},
         {0, 0, 1024, 590},
         true,
         true,
         {}},
        {"1:1 taller only",
         Mode::OneToOne,
         {1200, 600},
         {1024, 768},
         {0, 100},
         {(1200 - Bar - 1024) / 2, -100, 1024, 768},
         false,
         true,
         {0, 100}},
        {"1:1 scrolled beyond the end stops at it",
         Mode::OneToOne,
         {800, 600},
         {1024, 768},
         {5000, 5000},
         {-(1024 - 800 + Bar), -(768 - 600 + Bar), 1024, 768},
         true,
         true,
         {1024 - 800 + Bar, 768 - 600 + Bar}},
        {"1:1 before the picture's size is known fits",
         Mode::OneToOne,
         {800, 600},
         {},
         {},
         {0, 0, 800, 600},
         false,
         false,
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        const double ratio = row.picture.isEmpty()
                                 ? 800.0 / 600.0
                                 : static_cast<double>(row.picture.width()) / row.picture.height();
        const PictureScaling::View view =
            PictureScaling::For(row.mode, row.area, ratio, row.picture, row.scroll, Bar);
        EXPECT_EQ(view.window, row.window);
        EXPECT_EQ(view.horizontalBar, row.horizontal);
        EXPECT_EQ(view.verticalBar, row.vertical);
        EXPECT_EQ(view.scroll, row.scrolled);
        EXPECT_EQ(view.viewport, QSize(row.area.width() - (row.vertical ? Bar : 0),
                                       row.area.height() - (row.horizontal ? Bar : 0)));
    }
}

TEST(PictureScalingTest, AStoredValueOfNoModeFits) {
    EXPECT_EQ(PictureScaling::FromStored(1), Mode::OneToOne);
    EXPECT_EQ(PictureScaling::FromStored(2), Mode::ResizeRemote);
    for (const int stored : {0, 3, -1, 1000})
        EXPECT_EQ(PictureScaling::FromStored(stored), Mode::Fit) << stored;
}

TEST(HostKeyNameTest, NamesTheFunctionKeysAndAFewOthersAndElseF8) {
    const std::pair<const char*, quint32> rows[] = {
        {"F8", 0xffc5},    {"F1", 0xffbe},          {"F12", 0xffc9},
        {"Pause", 0xff13}, {"Scroll_Lock", 0xff14}, {"F13", 0xffc5},
        {"F0", 0xffc5},    {"F08", 0xffc5},         {"", 0xffc5},
        {"f8", 0xffc5},    {"Menu", 0xff67},
    };
    for (const auto& [name, keysym] : rows)
        EXPECT_EQ(HostKeyName::Keysym(QString::fromLatin1(name)), keysym) << name;
}

} // namespace
