#include "SvgPicture.h"

#include <QLocale>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>
#include <cmath>

// Every card shows the same few pictures, so a dashboard of many sessions would otherwise parse
// each file once per card. QPixmapCache rather than a cache of our own: it lives on the GUI thread
// and goes with the QApplication, which a static container of pixmaps would outlive. Its default
// limit holds these small pictures many times over.
QPixmap SvgPicture::Render(const QString& resource, QSize size, qreal devicePixelRatio) {
    if (size.isEmpty())
        return {};
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const QString key = QStringLiteral("SvgPicture|") + resource + u'|' +
                        QString::number(size.width()) + u'x' + QString::number(size.height()) +
                        u'@' + QString::number(ratio, 'g', QLocale::FloatingPointShortest);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;

    QSvgRenderer renderer(resource);
    if (!renderer.isValid())
        return {};
    pixmap = QPixmap(static_cast<int>(std::ceil(size.width() * ratio)),
                     static_cast<int>(std::ceil(size.height() * ratio)));
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
    }
    pixmap.setDevicePixelRatio(ratio);
    // A picture that failed stays out, so the next call tries again.
    if (!pixmap.isNull())
        QPixmapCache::insert(key, pixmap);
    return pixmap;
}
