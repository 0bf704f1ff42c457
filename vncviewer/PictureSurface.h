#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <memory>

class FrameBuffer;
struct _XDisplay;
struct _XGC;

// Puts parts of the remote picture into X drawables of the window's visual. Where it can, the X
// server reads the pixels straight from the frame buffer's shared memory: no copy into a socket,
// the way that costs the least CPU per frame. Where it cannot (a remote X server, no MIT-SHM, a
// server in another IPC namespace, a picture on the heap), the pixels go through the connection.
//
// UI thread only, on the window's X connection, which outlives it.
class PictureSurface {
public:
    // For drawables of window's visual and depth.
    PictureSurface(_XDisplay* display, unsigned long window, const FrameBuffer& frame);
    ~PictureSurface();
    PictureSurface(const PictureSurface&) = delete;
    PictureSurface& operator=(const PictureSurface&) = delete;

    // Whether the visual takes the frame buffer's pixels as they are; when not, Put draws nothing.
    bool Usable() const { return usable_; }

    // Copies source, in picture coordinates and clipped to the picture, to target with its top
    // left corner at to.
    void Put(unsigned long target, _XGC* gc, const QRect& source, QPoint to);

private:
    struct Format;
    struct Shared;
    // Makes shared_ show segment; false when the server cannot read it.
    bool Attach(int segment, const unsigned char* pixels, QSize size);
    void Detach();

    _XDisplay* display_;
    std::unique_ptr<Format> format_;
    const FrameBuffer& frame_;
    bool usable_ = false;
    bool shm_ = false;
    std::unique_ptr<Shared> shared_;
};
