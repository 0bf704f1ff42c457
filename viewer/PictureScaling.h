#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where the viewer's window goes in a session's view, by the session's scaling.
//
// "Fit" letter-boxes the picture in the whole area by its aspect ratio (the viewer scales it);
// "Resize remote" gives the window the whole area, whose size the server is asked to take; "1:1"
// gives the window the remote picture's own size, centred where it is smaller than the area and
// scrolled where it is larger, with a scroll bar along each side it overflows (a bar takes room
// from the other side, which may make it overflow too). A 1:1 view whose picture size is not yet
// known fits. A plain value, free of widgets.
class PictureScaling {
public:
    enum class Mode { Fit = 0, OneToOne = 1, ResizeRemote = 2 };

    // A stored value; anything unknown fits.
    static Mode FromStored(int value);

    struct View {
        // Within the area: what the scroll bars leave.
        QSize viewport;
        // The viewer's window within the viewport; empty when nothing can be placed.
        QRect window;
        bool horizontalBar = false;
        bool verticalBar = false;
        // How far each bar scrolls, and where it is now (clamped to that).
        QPoint scrollRange;
        QPoint scroll;
    };

    // area: the room for the viewport and its bars; ratio: the picture's width / height; picture:
    // its size in remote pixels; scroll: where the user has scrolled to; bar: a scroll bar's
    // thickness.
    static View For(Mode mode, QSize area, double ratio, QSize picture, QPoint scroll, int bar);
};
