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
class FrameBuffer {
public:
    FrameBuffer() = default;
    ~FrameBuffer();
    FrameBuffer(const FrameBuffer&) = delete;
    FrameBuffer& operator=(const FrameBuffer&) = delete;

    // Gives the picture a new size, all black, and forgets pending changes. Returns its pixels,
    // rows without padding, valid until the next Reset: libvncclient needs a frame buffer of its
    // own, and any decoder of its that writes there directly still lands in the picture.
    uchar* Reset(QSize size);
    QSize Size() const;

    void Fill(const QRect& area, quint32 pixel);
    // Copies area's pixels from pixels, whose first byte is area's top left corner.
    void Write(const uchar* pixels, qsizetype stride, const QRect& area);
    // Copies source to the same size at target; the two may overlap.
    void Move(const QRect& source, QPoint target);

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

    mutable QMutex mutex_;
    uchar* bytes_ = nullptr;
    int segment_ = -1;
    std::vector<quint32> heap_;
    QSize size_;
    QRect changes_;
};
