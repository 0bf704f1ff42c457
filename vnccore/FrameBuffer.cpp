#include "FrameBuffer.h"

#include <QMutexLocker>
#include <algorithm>
#include <cstring>
#include <sys/mman.h>
#include <sys/shm.h>
#include <unistd.h>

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
    if (scratch_ != nullptr) {
        munmap(scratch_, scratchBytes_);
        scratch_ = nullptr;
        scratchBytes_ = 0;
    }
}

uchar* FrameBuffer::Reset(QSize size, int reduction) {
    const QMutexLocker lock(&mutex_);
    size_ = QSize(0, 0);
    Release();
    reduction_ = std::max(reduction, 1);
    if (reduction_ > 1) {
        const std::size_t remote = static_cast<std::size_t>(std::max(size.width(), 0)) *
                                   static_cast<std::size_t>(std::max(size.height(), 0)) *
                                   PixelBytes;
        // Anonymous memory is committed page by page as it is written, which nothing does.
        void* scratch = remote > 0 ? mmap(nullptr, remote, PROT_READ | PROT_WRITE,
                                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0)
                                   : MAP_FAILED;
        if (scratch == MAP_FAILED) {
            return nullptr;
        }
        scratch_ = scratch;
        scratchBytes_ = remote;
        remote_ = size;
        drawn_ = QRect();
        size_ = QSize((size.width() + reduction_ - 1) / reduction_,
                      (size.height() + reduction_ - 1) / reduction_);
        heap_.assign(static_cast<std::size_t>(size_.width()) *
                         static_cast<std::size_t>(size_.height()),
                     0xff000000u);
        bytes_ = reinterpret_cast<uchar*>(heap_.data());
        changes_ = QRect();
        return static_cast<uchar*>(scratch_);
    }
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

int FrameBuffer::ReductionFor(QSize remote, QSize wanted) {
    if (wanted.isEmpty()) {
        return 1;
    }
    int reduction = 1;
    while (reduction < 8 && remote.width() / (reduction * 2) >= wanted.width() &&
           remote.height() / (reduction * 2) >= wanted.height()) {
        reduction *= 2;
    }
    return reduction;
}

int FrameBuffer::Reduction() const {
    const QMutexLocker lock(&mutex_);
    return reduction_;
}

QRect FrameBuffer::Reduced(const QRect& area) const {
    if (reduction_ == 1 || area.isEmpty()) {
        return area;
    }
    // The kept pixels whose sample point, their top left corner on the remote screen, lies in
    // area; a narrow area between two sample points still changes the pixel it falls in.
    const auto first = [this](int remote) { return (remote + reduction_ - 1) / reduction_; };
    const auto last = [this](int remote) { return remote / reduction_; };
    QRect reduced(QPoint(first(area.left()), first(area.top())),
                  QPoint(last(area.right()), last(area.bottom())));
    if (reduced.width() <= 0) {
        reduced.setLeft(last(area.left()));
        reduced.setRight(last(area.left()));
    }
    if (reduced.height() <= 0) {
        reduced.setTop(last(area.top()));
        reduced.setBottom(last(area.top()));
    }
    return reduced;
}

quint32* FrameBuffer::Pixel(QPoint at) {
    return reinterpret_cast<quint32*>(bytes_) + static_cast<std::size_t>(at.y()) * size_.width() +
           at.x();
}

void FrameBuffer::Fill(const QRect& area, quint32 pixel) {
    const QMutexLocker lock(&mutex_);
    const bool reduced = reduction_ > 1;
    const QRect clipped = area.intersected(QRect(QPoint(0, 0), reduced ? remote_ : size_));
    if (clipped.isEmpty()) {
        return;
    }
    const auto at = [&](int y) {
        return reduced ? ScratchPixel(QPoint(clipped.left(), y)) : Pixel(QPoint(clipped.left(), y));
    };
    // One row pixel by pixel, the others copied from it: memcpy beats filling pixel by pixel.
    quint32* first = at(clipped.top());
    std::fill_n(first, clipped.width(), pixel);
    for (int y = clipped.top() + 1; y <= clipped.bottom(); ++y) {
        std::memcpy(at(y), first, RowBytes(clipped));
    }
}

void FrameBuffer::Write(const uchar* pixels, qsizetype stride, const QRect& area) {
    const QMutexLocker lock(&mutex_);
    const bool reduced = reduction_ > 1;
    const QRect clipped = area.intersected(QRect(QPoint(0, 0), reduced ? remote_ : size_));
    if (clipped.isEmpty()) {
        return;
    }
    const uchar* row = pixels + (clipped.top() - area.top()) * stride +
                       (clipped.left() - area.left()) * PixelBytes;
    for (int y = clipped.top(); y <= clipped.bottom(); ++y, row += stride) {
        const QPoint to(clipped.left(), y);
        std::memcpy(reduced ? ScratchPixel(to) : Pixel(to), row, RowBytes(clipped));
    }
}

void FrameBuffer::Move(const QRect& remoteSource, QPoint remoteTarget) {
    const QMutexLocker lock(&mutex_);
    const QRect source = Reduced(remoteSource);
    const QPoint target(remoteTarget.x() / reduction_, remoteTarget.y() / reduction_);
    if (reduction_ > 1) {
        // The remote pixels of the source are no longer kept: the picture moves what it has.
        drawn_ = QRect(remoteTarget, remoteSource.size());
    }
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

quint32* FrameBuffer::ScratchPixel(QPoint at) {
    return static_cast<quint32*>(scratch_) + static_cast<std::size_t>(at.y()) * remote_.width() +
           at.x();
}

std::optional<QPoint> FrameBuffer::RemotePointOf(const uchar* address, qsizetype pitch) const {
    const QMutexLocker lock(&mutex_);
    const auto* base = static_cast<const uchar*>(scratch_);
    if (reduction_ == 1 || base == nullptr || address < base || address >= base + scratchBytes_ ||
        pitch != remote_.width() * PixelBytes) {
        return std::nullopt;
    }
    const auto offset = static_cast<qsizetype>(address - base);
    return QPoint(static_cast<int>(offset % pitch / PixelBytes), static_cast<int>(offset / pitch));
}

void FrameBuffer::PlaceReduced(const uchar* pixels, qsizetype stride, const QRect& area) {
    const QMutexLocker lock(&mutex_);
    const QRect to = QRect(QPoint(area.x() / reduction_, area.y() / reduction_),
                           QSize((area.width() + reduction_ - 1) / reduction_,
                                 (area.height() + reduction_ - 1) / reduction_))
                         .intersected(QRect(QPoint(0, 0), size_));
    for (int y = to.top(); y <= to.bottom(); ++y) {
        std::memcpy(Pixel(QPoint(to.left(), y)),
                    pixels + (y - area.y() / reduction_) * stride +
                        (to.left() - area.x() / reduction_) * PixelBytes,
                    RowBytes(to));
    }
    drawn_ = area;
}

void FrameBuffer::Settle(const QRect& area) {
    const QMutexLocker lock(&mutex_);
    if (reduction_ == 1) {
        return;
    }
    const QRect remote = area.intersected(QRect(QPoint(0, 0), remote_));
    if (remote.isEmpty()) {
        return;
    }
    if (std::exchange(drawn_, QRect()) != area) {
        const QRect kept = Reduced(remote).intersected(QRect(QPoint(0, 0), size_));
        for (int y = kept.top(); y <= kept.bottom(); ++y) {
            const int fromY = std::clamp(y * reduction_, remote.top(), remote.bottom());
            quint32* to = Pixel(QPoint(kept.left(), y));
            for (int x = kept.left(); x <= kept.right(); ++x) {
                *to++ = *ScratchPixel(
                    QPoint(std::clamp(x * reduction_, remote.left(), remote.right()), fromY));
            }
        }
    }
    // The pages of the rows the rectangle was decoded in, rounded out: what they hold beside
    // it is not needed either, since every rectangle is decoded afresh and copies come from the
    // picture. The mapping is whole pages, so the rounding stays within it.
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<std::uintptr_t>(ScratchPixel(remote.topLeft()));
    const auto last =
        reinterpret_cast<std::uintptr_t>(ScratchPixel(remote.bottomRight())) + PixelBytes;
    const std::uintptr_t from = first / page * page;
    const std::uintptr_t to = (last + page - 1) / page * page;
    madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

bool FrameBuffer::MarkChanged(const QRect& area) {
    const QMutexLocker lock(&mutex_);
    const QRect clipped = Reduced(area).intersected(QRect(QPoint(0, 0), size_));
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
