#include "ToolbarPlacement.h"

#include <algorithm>

ToolbarPlacement::Placement ToolbarPlacement::For(Position position, int rowHeight,
                                                  int columnWidth) {
    Placement placement;
    switch (position) {
    case Position::Top:
        placement.shown = true;
        placement.row = true;
        // Room below the labels, as the toolbar is designed with.
        placement.margins = QMargins(3, 3, 3, 12);
        placement.extent =
            std::max(TopHeight, rowHeight + placement.margins.top() + placement.margins.bottom());
        break;
    case Position::Left:
        placement.shown = true;
        placement.row = false;
        placement.extent = std::max(LeftWidth, columnWidth);
        break;
    case Position::Removed:
        break;
    }
    return placement;
}
