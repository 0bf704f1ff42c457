#pragma once

#include <QWidget>
#include <memory>

class FrameBuffer;

// Shows the remote picture at its own size by having the X server read it straight from the
// frame buffer's shared memory: no copy into Qt's backing store and none into a socket, the way
// that costs the least CPU per frame. Where the window shows only part of the picture, the surface
// shows the same part.
//
// UI thread only; it uses Qt's own X connection. Where the picture cannot be shown this way
// (another platform, a remote X server, no MIT-SHM, an unusual visual, a picture on the heap) the
// window draws it itself. Mouse events go on to the parent.
class PictureSurface : public QWidget {
    Q_OBJECT
public:
    PictureSurface(const FrameBuffer& frame, QWidget* parent);
    ~PictureSurface() override;
    PictureSurface(const PictureSurface&) = delete;
    PictureSurface& operator=(const PictureSurface&) = delete;

    // Makes the picture's current memory readable by the X server; false when the picture cannot
    // be shown this way, which stays so.
    bool Prepare();

    // The picture's point shown at the top left corner.
    void SetOrigin(QPoint origin);

    // No painter draws here: the X server does.
    QPaintEngine* paintEngine() const override { return nullptr; }

Q_SIGNALS:
    // Prepare() now fails: the picture's new memory could not be shared.
    void Failed();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Shared;
    // Makes shared_ show segment, once this widget has its X window; false when it cannot.
    bool Attach(int segment, const uchar* pixels, QSize size);
    void Detach();

    const FrameBuffer& frame_;
    struct _XDisplay* display_ = nullptr;
    std::unique_ptr<Shared> shared_;
    QPoint origin_;
};
