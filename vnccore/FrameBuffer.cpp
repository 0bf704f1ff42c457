#include "FrameBuffer.h"

#include <QMutexLocker>
#include <algorithm>
#include <cstring>
#include <sys/shm.h>

namespace {

constexpr qsizetype PixelBytes = 4;

std::size_t RowBytes(const QRect& area) {
    return static_cast<std::size_t>(area.width()) * PixelBytes;
}

} // namespace

FrameBuffer::~FrameBuffer() {
    Release();
}

void FrameBuffer::Release() {
    if (segment_ != -1) {
        shmdt(bytes_);
        segment_ = -1;
    }
    heap_.clear();
    heap_.shrink_to_fit();
    bytes_ = nullptr;
}

uchar* FrameBuffer::Reset(QSize size) {
    const QMutexLocker lock(&mutex_);
    size_ = QSize(0, 0);
    Release();
    const std::size_t count =
        static_cast<std::size_t>(size.width()) * static_cast<std::size_t>(size.height());
    const std::size_t bytes = count * PixelBytes;
    const int segment = count > 0 ? shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600) : -1;
    if (segment != -1) {
        void* address = shmat(segment, nullptr, 0);
        // Marked for removal at once, the segment goes with its last attachment even when the
        // viewer is killed; Linux still lets the X server attach it until then.
        shmctl(segment, IPC_RMID, nullptr);
        if (address != reinterpret_cast<void*>(-1)) {
            segment_ = segment;
            bytes_ = static_cast<uchar*>(address);
            std::fill_n(reinterpret_cast<quint32*>(bytes_), count, 0xff000000u);
        }
    }
    if (segment_ == -1) {
        heap_.assign(count, 0xff000000u);
        bytes_ = reinterpret_cast<uchar*>(heap_.data());
    }
    size_ = count > 0 ? size : QSize(0, 0);
    changes_ = QRect();
    return bytes_;
}

QSize FrameBuffer::Size() const {
    const QMutexLocker lock(&mutex_);
    return size_;
}

quint32* FrameBuffer::Pixel(QPoint at) {
    return reinterpret_cast<quint32*>(bytes_) + static_cast<std::size_t>(at.y()) * size_.width() +
           at.x();
}

void FrameBuffer::Fill(const QRect& area, quint32 pixel) {
    const QMutexLocker lock(&mutex_);
    const QRect clipped = area.intersected(QRect(QPoint(0, 0), size_));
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
    const QRect clipped = area.intersected(QRect(QPoint(0, 0), size_));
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
    const QRect to = source.intersected(QRect(QPoint(0, 0), size_))
                         .translated(shift)
                         .intersected(QRect(QPoint(0, 0), size_));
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
    const QRect clipped = area.intersected(QRect(QPoint(0, 0), size_));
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

FrameBuffer::Picture FrameBuffer::Copy(const QRect& area) const {
    const QMutexLocker lock(&mutex_);
    const QRect clipped = area.intersected(QRect(QPoint(0, 0), size_));
    Picture copy{clipped.size(), {}};
    copy.pixels.reserve(static_cast<std::size_t>(clipped.width()) *
                        static_cast<std::size_t>(std::max(clipped.height(), 0)));
    const auto* pixels = reinterpret_cast<const quint32*>(bytes_);
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        const quint32* row = pixels + static_cast<std::size_t>(y) * size_.width() + clipped.left();
        copy.pixels.insert(copy.pixels.end(), row, row + clipped.width());
    }
    return copy;
}
