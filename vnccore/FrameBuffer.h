#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QRect>
#include <optional>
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
// each direction (a thumbnail): every call then still takes the remote screen's coordinates, and
// each kept pixel samples the remote pixel at its top left corner. libvncclient decodes some
// encodings (Tight's JPEG among them) straight into its frame buffer, whatever hooks it is given,
// so a reduced picture gives it memory of the remote screen's size that is committed only where
// a rectangle is being decoded: once the rectangle is complete (Settle), its samples are taken
// into the picture and that memory is given back.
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
    // reduced, the remote screen's memory described above. nullptr when that cannot be had.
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
    // A rectangle of an update is complete: a reduced picture takes its samples (unless Move or
    // PlaceReduced already drew it) and gives back the memory it was decoded in. Nothing to do
    // unreduced.
    void Settle(const QRect& area);
    // Where address lies in the library's frame buffer of a reduced picture whose rows are pitch
    // bytes apart: the remote screen's point; nothing for any other address.
    std::optional<QPoint> RemotePointOf(const uchar* address, qsizetype pitch) const;
    // Draws pixels that are already reduced (a JPEG decoded at the picture's scale) for the
    // remote screen's area into the picture.
    void PlaceReduced(const uchar* pixels, qsizetype stride, const QRect& area);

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
    quint32* ScratchPixel(QPoint at);

    mutable QMutex mutex_;
    uchar* bytes_ = nullptr;
    int segment_ = -1;
    std::vector<quint32> heap_;
    // The library's frame buffer of a reduced picture, its length and the remote screen's size.
    void* scratch_ = nullptr;
    std::size_t scratchBytes_ = 0;
    QSize remote_;
    int reduction_ = 1;
    // The last rectangle that Move or PlaceReduced drew straight into the reduced picture.
    QRect drawn_;
    QSize size_;
    QRect changes_;
};
