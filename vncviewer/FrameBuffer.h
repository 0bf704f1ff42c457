#pragma once

#include <QImage>
#include <QMutex>
#include <QRect>

class QPainter;

// The remote picture as the window shows it, shared between the connection's thread, which
// copies finished updates in, and the UI thread, which draws and snapshots it. Every call may be
// made from either thread.
class FrameBuffer {
public:
    // Gives the picture a new size, all black, and forgets pending changes.
    void Reset(QSize size);
    QSize Size() const;

    // Copies area from pixels (32-bit pixels 0xXXRRGGBB, stride bytes a row, laid out like the
    // picture itself) and adds it to the pending changes. True when nothing was pending before,
    // so that the caller tells the UI thread once per batch.
    bool Update(const uchar* pixels, qsizetype stride, const QRect& area);

    // The changes since the last call, and none from then on.
    QRect TakeChanges();

    // Draws source (picture coordinates) into target, scaled smoothly or by nearest pixel.
    void Draw(QPainter& painter, const QRectF& target, const QRect& source, bool smooth) const;

    // A copy of part of the picture, for a snapshot.
    QImage Copy(const QRect& area) const;

private:
    mutable QMutex mutex_;
    QImage image_;
    QRect changes_;
};
