#pragma once

#include <QPoint>
#include <QSize>
#include <optional>

// The mouse cursor that the X server of DISPLAY shows now, seen through XFixes, as the user sees
// it wherever the pointer is.
class CursorProbe {
public:
    struct Shape {
        QSize size;
        QPoint hotSpot;
    };

    // Empty when the display or XFixes cannot be reached.
    static std::optional<Shape> Current();

    CursorProbe() = delete;
};
