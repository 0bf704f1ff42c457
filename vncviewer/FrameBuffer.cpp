#include "FrameBuffer.h"

#include <QMutexLocker>
#include <QPainter>
#include <cstring>

void FrameBuffer::Reset(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::black);
    const QMutexLocker lock(&mutex_);
    image_ = std::move(image);
    changes_ = QRect();
}

QSize FrameBuffer::Size() const {
    const QMutexLocker lock(&mutex_);
    return image_.size();
}

bool FrameBuffer::Update(const uchar* pixels, qsizetype stride, const QRect& area) {
    const QMutexLocker lock(&mutex_);
    const QRect clipped = area.intersected(image_.rect());
    if (clipped.isEmpty()) {
        return false;
    }
    const auto rowBytes = static_cast<std::size_t>(clipped.width()) * 4;
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        std::memcpy(image_.scanLine(y) + static_cast<qsizetype>(clipped.left()) * 4,
                    pixels + y * stride + static_cast<qsizetype>(clipped.left()) * 4, rowBytes);
    }
    const bool first = changes_.isEmpty();
    changes_ |= clipped;
    return first;
}

QRect FrameBuffer::TakeChanges() {
    const QMutexLocker lock(&mutex_);
    return std::exchange(changes_, QRect());
}

void FrameBuffer::Draw(QPainter& painter, const QRectF& target, const QRect& source,
                       bool smooth) const {
    const QMutexLocker lock(&mutex_);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    painter.drawImage(target, image_, source);
}

QImage FrameBuffer::Copy(const QRect& area) const {
    const QMutexLocker lock(&mutex_);
    return image_.copy(area);
}
