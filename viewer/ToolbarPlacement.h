#pragma once

#include <QMargins>
#include <QSize>

// Where a session tab's toolbar goes and how much of the page it takes, decided from nothing but
// the position asked for and what the buttons need: whatever position the toolbar had before plays
// no part, so any sequence of moves ends in the layout a fresh tab has in that position.
class ToolbarPlacement {
public:
    enum class Position { Top, Left, Removed };

    // What the page does with the toolbar's holder in one position.
    struct Placement {
        bool shown = false;
        // The buttons in a row above the picture, else in a column left of it.
        bool row = true;
        // Around the toolbar inside its holder.
        QMargins margins;
        // The holder's fixed height in a row, its fixed width in a column.
        int extent = 0;
    };

    // rowHeight is what the toolbar needs laid out in a row, columnWidth what it needs in a
    // column, each without the holder's margins.
    static Placement For(Position position, int rowHeight, int columnWidth);

    // Never lower than this along the top, never narrower than this on the left.
    static constexpr int TopHeight = 64;
    static constexpr int LeftWidth = 120;
};
