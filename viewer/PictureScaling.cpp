#include "PictureScaling.h"

#include "LetterBox.h"

#include <algorithm>

PictureScaling::Mode PictureScaling::FromStored(int value) {
    switch (value) {
    case static_cast<int>(Mode::OneToOne):
        return Mode::OneToOne;
    case static_cast<int>(Mode::ResizeRemote):
        return Mode::ResizeRemote;
    default:
        return Mode::Fit;
    }
}

PictureScaling::View PictureScaling::For(Mode mode, QSize area, double ratio, QSize picture,
                                         QPoint scroll, int bar) {
    View view;
    view.viewport = area;
    if (area.isEmpty())
        return view;
    if (mode == Mode::ResizeRemote) {
        view.window = QRect(QPoint(0, 0), area);
        return view;
    }
    if (mode == Mode::Fit || picture.isEmpty()) {
        view.window = LetterBox(area, ratio);
        return view;
    }
    // A bar along one side narrows the other: decide both again until nothing changes.
    for (int pass = 0; pass < 2; ++pass) {
        view.horizontalBar = picture.width() > view.viewport.width();
        view.verticalBar = picture.height() > view.viewport.height();
        view.viewport = QSize(area.width() - (view.verticalBar ? bar : 0),
                              area.height() - (view.horizontalBar ? bar : 0));
    }
    view.viewport = view.viewport.expandedTo(QSize(1, 1));
    view.scrollRange = QPoint(std::max(0, picture.width() - view.viewport.width()),
                              std::max(0, picture.height() - view.viewport.height()));
    view.scroll = QPoint(std::clamp(scroll.x(), 0, view.scrollRange.x()),
                         std::clamp(scroll.y(), 0, view.scrollRange.y()));
    const QPoint centred(std::max(0, (view.viewport.width() - picture.width()) / 2),
                         std::max(0, (view.viewport.height() - picture.height()) / 2));
    view.window = QRect(centred - view.scroll, picture);
    return view;
}
