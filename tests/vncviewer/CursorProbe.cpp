#include "CursorProbe.h"

// Xlib's macros clash with Qt's names: its headers come last.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

std::optional<CursorProbe::Shape> CursorProbe::Current() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return std::nullopt;
    }
    std::optional<Shape> shape;
    int events = 0;
    int errors = 0;
    if (XFixesQueryExtension(display, &events, &errors)) {
        if (XFixesCursorImage* image = XFixesGetCursorImage(display)) {
            shape = Shape{QSize(image->width, image->height), QPoint(image->xhot, image->yhot)};
            XFree(image);
        }
    }
    XCloseDisplay(display);
    return shape;
}
