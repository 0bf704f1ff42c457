#pragma once

#include <QList>
#include <QMargins>
#include <QRect>
#include <QSize>
#include <utility>

// Where the dashboard's items go: left to right in their order, a new row when the next one does
// not fit the width (a row holds at least one item), each row as high as its highest item, so the
// height follows the width. Items may differ in size. A plain value: it places rectangles and
// knows nothing of widgets, so that a dashboard of ten thousand items is laid out in one pass over
// numbers and its visible part found by a search over its rows. An item of width FullWidth (a
// group's header) stands on a row of its own, as wide as the row.
class FlowLayout {
public:
    static constexpr int FullWidth = -1;

    FlowLayout(QMargins margins, int spacing);

    // Places items of these sizes, in this order, in width.
    void Arrange(int width, const QList<QSize>& sizes);
    // The height the items take at the width of the last Arrange, margins included.
    int Height() const { return height_; }
    // The height they would take at width, without placing them.
    int HeightFor(int width, const QList<QSize>& sizes) const;
    int Count() const { return static_cast<int>(rects_.size()); }
    QRect Geometry(int index) const { return rects_.value(index); }
    // The items whose rows meet the band of lines top to bottom (both included), as the range
    // [first, end) of their indices; empty when none does.
    std::pair<int, int> ItemsIn(int top, int bottom) const;

private:
    struct Row {
        int top;
        int bottom;
        int first;
    };

    // Places the items in width, into rects and rows when they are given, and returns their
    // height.
    int Place(int width, const QList<QSize>& sizes, QList<QRect>* rects, QList<Row>* rows) const;

    QMargins margins_;
    int spacing_;
    QList<QRect> rects_;
    QList<Row> rows_;
    int height_ = 0;
};
