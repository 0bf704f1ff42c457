#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QRect>
#include <vector>

// The remote picture as the window shows it, shared between the connection's thread, which
// decodes updates straight into it, and the UI thread, which draws and snapshots it. Every call
// may be made from either thread.
//
// Pixels are 32 bits, 0xXXRRGGBB, the server's format as the connection asks for it and the one
// an X server of this machine's byte order with a 24-bit TrueColor visual takes without converting.
// Areas outside the picture, from a confused server, are clipped away.
//
// A picture may be kept reduced, a whole number of times smaller than the remote screen in
// each direction (a thumbnail): every call then still takes the remote screen's coordinates,
// each kept pixel samples the remote pixel at its top left corner, and no copy of the remote
// screen at its full size is kept.
class FrameBuffer {
public:
    FrameBuffer() = default;
    ~FrameBuffer();
    FrameBuffer(const FrameBuffer&) = delete;
    FrameBuffer& operator=(const FrameBuffer&) = delete;

    // Gives the picture a new size, all black, and forgets pending changes: the remote screen's
    // size, reduced `reduction` times (1 keeps it whole). Returns the frame buffer libvncclient
    // needs, rows without padding, valid until the next Reset: unreduced, the picture's own pixels,
    // so that any decoder of the library's that writes there directly still lands in the picture;
    // reduced, memory of the remote screen's size that takes no room until something writes to it
    // (the library's own decoders all draw through the calls below).
    uchar* Reset(QSize size, int reduction = 1);
    // The largest reduction (1, 2, 4 or 8) that keeps a picture of the remote screen at least as
    // large as wanted; 1 for an empty wanted size.
    static int ReductionFor(QSize remote, QSize wanted);
    // The picture's size: the remote screen's, reduced.
    QSize Size() const;
    int Reduction() const;

    void Fill(const QRect& area, quint32 pixel);
    // Copies area's pixels from pixels, whose first byte is area's top left corner.
    void Write(const uchar* pixels, qsizetype stride, const QRect& area);
    // Copies source to the same size at target; the two may overlap.
    void Move(const QRect& source, QPoint target);
    // Copies pixels already at the picture's scale to area, in the picture's own coordinates.
    void Place(const uchar* pixels, qsizetype stride, const QRect& area);

    // Adds area to the pending changes. True when nothing was pending before, so that the caller
    // tells the UI thread once per batch.
    bool MarkChanged(const QRect& area);
    // The changes since the last call, and none from then on.
    QRect TakeChanges();

    // Pixels of the frame buffer's layout, rows without padding.
    struct Picture {
        QSize size;
        std::vector<quint32> pixels;
    };

    // A copy of part of the picture, for a snapshot; only the part inside the picture.
    Picture Copy(const QRect& area) const;

    // Calls use(segment, pixels, size) while no Reset can replace the pixels. segment is the
    // System V shared memory segment that holds them, so that an X server may read them without a
    // copy, or -1 when there is none and they are on the heap.
    template <typename Use> void WithPixels(Use&& use) const {
        const QMutexLocker lock(&mutex_);
        use(segment_, static_cast<const uchar*>(bytes_), size_);
    }

private:
    quint32* Pixel(QPoint at);
    void Release();
    // The picture's pixels that the remote screen's area covers.
    QRect Reduced(const QRect& area) const;
    void PlaceLocked(const uchar* pixels, qsizetype stride, const QRect& area);

    mutable QMutex mutex_;
    uchar* bytes_ = nullptr;
    int segment_ = -1;
    std::vector<quint32> heap_;
    // The library's frame buffer of a reduced picture, and its length.
    void* scratch_ = nullptr;
    std::size_t scratchBytes_ = 0;
    int reduction_ = 1;
    QSize size_;
    QRect changes_;
};
