#include "FrameBuffer.h"

#include <QMutexLocker>
#include <QPainter>
#include <algorithm>
#include <cstring>

namespace {

constexpr qsizetype PixelBytes = 4;

std::size_t RowBytes(const QRect& area) {
    return static_cast<std::size_t>(area.width()) * PixelBytes;
}

} // namespace

uchar* FrameBuffer::Reset(QSize size) {
    const QMutexLocker lock(&mutex_);
    pixels_.assign(static_cast<std::size_t>(size.width()) * static_cast<std::size_t>(size.height()),
                   0xff000000u);
    auto* bytes = reinterpret_cast<uchar*>(pixels_.data());
    image_ =
        QImage(bytes, size.width(), size.height(), size.width() * PixelBytes, QImage::Format_RGB32);
    changes_ = QRect();
    return bytes;
}

QSize FrameBuffer::Size() const {
    const QMutexLocker lock(&mutex_);
    return image_.size();
}

quint32* FrameBuffer::Pixel(QPoint at) {
    return pixels_.data() + static_cast<std::size_t>(at.y()) * image_.width() + at.x();
}

void FrameBuffer::Fill(const QRect& area, quint32 pixel) {
    const QMutexLocker lock(&mutex_);
    const QRect clipped = area.intersected(image_.rect());
    if (clipped.isEmpty()) {
        return;
    }
    // One row pixel by pixel, the others copied from it: memcpy beats filling pixel by pixel.
    quint32* first = Pixel(clipped.topLeft());
    std::fill_n(first, clipped.width(), pixel);
    for (int y = clipped.top() + 1; y <= clipped.bottom(); ++y) {
        std::memcpy(Pixel(QPoint(clipped.left(), y)), first, RowBytes(clipped));
    }
}

void FrameBuffer::Write(const uchar* pixels, qsizetype stride, const QRect& area) {
    const QMutexLocker lock(&mutex_);
    const QRect clipped = area.intersected(image_.rect());
    if (clipped.isEmpty()) {
        return;
    }
    const uchar* row = pixels + (clipped.top() - area.top()) * stride +
                       (clipped.left() - area.left()) * PixelBytes;
    for (int y = clipped.top(); y <= clipped.bottom(); ++y, row += stride) {
        std::memcpy(Pixel(QPoint(clipped.left(), y)), row, RowBytes(clipped));
    }
}

void FrameBuffer::Move(const QRect& source, QPoint target) {
    const QMutexLocker lock(&mutex_);
    const QPoint shift = target - source.topLeft();
    const QRect to = source.intersected(image_.rect()).translated(shift).intersected(image_.rect());
    if (to.isEmpty()) {
        return;
    }
    const QRect from = to.translated(-shift);
    // Moving down, the lowest row goes first so that no row is overwritten before it is read.
    const bool down = shift.y() > 0;
    for (int row = 0; row < to.height(); ++row) {
        const int offset = down ? to.height() - 1 - row : row;
        std::memmove(Pixel(QPoint(to.left(), to.top() + offset)),
                     Pixel(QPoint(from.left(), from.top() + offset)), RowBytes(to));
    }
}

bool FrameBuffer::MarkChanged(const QRect& area) {
    const QMutexLocker lock(&mutex_);
    const QRect clipped = area.intersected(image_.rect());
    if (clipped.isEmpty()) {
        return false;
    }
    const bool first = changes_.isEmpty();
    changes_ |= clipped;
    return first;
}

QRect FrameBuffer::TakeChanges() {
    const QMutexLocker lock(&mutex_);
    return std::exchange(changes_, QRect());
}

void FrameBuffer::Draw(QPainter& painter, const QRectF& target, const QRect& source) const {
    const QMutexLocker lock(&mutex_);
    painter.drawImage(target, image_, source);
}

QImage FrameBuffer::Copy(const QRect& area) const {
    const QMutexLocker lock(&mutex_);
    return image_.copy(area);
}
