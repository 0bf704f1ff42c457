#include "FlowLayout.h"

#include <algorithm>

FlowLayout::FlowLayout(QMargins margins, int spacing)
    : margins_(margins)
    , spacing_(spacing) {
    height_ = margins_.top() + margins_.bottom();
}

void FlowLayout::Arrange(int width, const QList<QSize>& sizes) {
    height_ = Place(width, sizes, &rects_, &rows_);
}

int FlowLayout::HeightFor(int width, const QList<QSize>& sizes) const {
    return Place(width, sizes, nullptr, nullptr);
}

int FlowLayout::Place(int width, const QList<QSize>& sizes, QList<QRect>* rects,
                      QList<Row>* rows) const {
    const bool apply = rects && rows;
    if (apply) {
        rects->resize(sizes.size());
        rows->clear();
    }
    const int left = margins_.left();
    const int right = width - margins_.right();
    int x = left;
    int y = margins_.top();
    int rowHeight = 0;
    bool rowFull = false;
    for (qsizetype index = 0; index < sizes.size(); ++index) {
        const bool fullWidth = sizes[index].width() == FullWidth;
        const QSize size =
            fullWidth ? QSize(std::max(right - left, 1), sizes[index].height()) : sizes[index];
        if (x > left && (rowFull || fullWidth || x + size.width() > right)) {
            if (apply)
                rows->back().bottom = y + rowHeight - 1;
            x = left;
            y += rowHeight + spacing_;
            rowHeight = 0;
        }
        if (apply) {
            if (x == left)
                rows->append({y, y, static_cast<int>(index)});
            (*rects)[index] = QRect(QPoint(x, y), size);
        }
        x += size.width() + spacing_;
        rowHeight = std::max(rowHeight, size.height());
        rowFull = fullWidth;
    }
    if (apply && !rows->isEmpty())
        rows->back().bottom = y + rowHeight - 1;
    return y + rowHeight + margins_.bottom();
}

std::pair<int, int> FlowLayout::ItemsIn(int top, int bottom) const {
    // Rows lie one below the other, so both their tops and their bottoms ascend.
    const auto first = std::lower_bound(rows_.cbegin(), rows_.cend(), top,
                                        [](const Row& row, int line) { return row.bottom < line; });
    const auto end = std::upper_bound(first, rows_.cend(), bottom,
                                      [](int line, const Row& row) { return line < row.top; });
    if (first == end)
        return {0, 0};
    return {first->first, end == rows_.cend() ? Count() : end->first};
}
