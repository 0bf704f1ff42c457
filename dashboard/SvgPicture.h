#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

// Renders one of the program's SVG pictures (a Qt resource path) into a pixmap of the given size in
// device-independent pixels, sharp on screens with a device-pixel ratio above 1. A picture that is
// missing or not valid SVG gives a null pixmap; the resources are compiled in, so a test catches
// it.
class SvgPicture {
public:
    static QPixmap Render(const QString& resource, QSize size, qreal devicePixelRatio);

    SvgPicture() = delete;
};
