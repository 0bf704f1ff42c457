#include "PictureSurface.h"

#include "FrameBuffer.h"

#include <QGuiApplication>
#include <QPaintEvent>
// Xlib's macros (None, Bool, Status...) clash with Qt's names: its headers come last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

struct PictureSurface::Shared {
    XShmSegmentInfo info{};
    XImage* image = nullptr;
    GC gc = nullptr;
    QSize size;
};

namespace {

// MIT-SHM only works when the X server runs on this machine.
bool LocalDisplay(Display* display) {
    const char* name = XDisplayString(display);
    return name != nullptr && (name[0] == ':' || qstrncmp(name, "unix:", 5) == 0);
}

// Set by NoteRefusal: an Xlib error handler is told nothing but the display and the error.
bool attachRefused = false;

int NoteRefusal(Display*, XErrorEvent*) {
    attachRefused = true;
    return 0;
}

} // namespace

PictureSurface::PictureSurface(const FrameBuffer& frame, QWidget* parent)
    : QWidget(parent)
    , frame_(frame) {
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_PaintOnScreen);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    // Moves without a button pressed reach the parent only if they are reported at all.
    setMouseTracking(true);
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
        display_ = x11->display();
    }
    if (display_ != nullptr && (!LocalDisplay(display_) || !XShmQueryExtension(display_))) {
        display_ = nullptr;
    }
    hide();
}

PictureSurface::~PictureSurface() {
    Detach();
}

bool PictureSurface::Prepare() {
    bool ready = false;
    frame_.WithPixels([this, &ready](int segment, const uchar* pixels, QSize size) {
        ready = Attach(segment, pixels, size);
    });
    return ready;
}

void PictureSurface::Detach() {
    if (!shared_) {
        return;
    }
    XShmDetach(display_, &shared_->info);
    // The image's data is the frame buffer's, which is not Xlib's to free.
    shared_->image->data = nullptr;
    XDestroyImage(shared_->image);
    XFreeGC(display_, shared_->gc);
    XFlush(display_);
    shared_.reset();
}

bool PictureSurface::Attach(int segment, const uchar* pixels, QSize size) {
    if (display_ == nullptr || segment == -1) {
        return false;
    }
    if (shared_ && shared_->info.shmid == segment && shared_->size == size) {
        return true;
    }
    Detach();
    const auto window = static_cast<Window>(winId());
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display_, window, &attributes) == 0) {
        return false;
    }
    auto shared = std::make_unique<Shared>();
    shared->info.shmid = segment;
    shared->info.shmaddr = reinterpret_cast<char*>(const_cast<uchar*>(pixels));
    shared->info.readOnly = True;
    shared->image =
        XShmCreateImage(display_, attributes.visual, static_cast<unsigned>(attributes.depth),
                        ZPixmap, shared->info.shmaddr, &shared->info,
                        static_cast<unsigned>(size.width()), static_cast<unsigned>(size.height()));
    if (shared->image == nullptr) {
        return false;
    }
    // The frame buffer's pixels are 0xXXRRGGBB in this machine's byte order, rows unpadded.
    const XImage& image = *shared->image;
    if (image.bits_per_pixel != 32 || image.bytes_per_line != size.width() * 4 ||
        image.red_mask != 0xff0000 || image.green_mask != 0xff00 || image.blue_mask != 0xff ||
        image.byte_order != (Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? LSBFirst : MSBFirst)) {
        shared->image->data = nullptr;
        XDestroyImage(shared->image);
        return false;
    }
    // An X server that cannot see this machine's shared memory (another IPC namespace) refuses
    // the attachment; that error is expected and stays out of Qt's log. The server must hold its
    // attachment anyway before a Reset may let the segment go.
    attachRefused = false;
    const XErrorHandler previous = XSetErrorHandler(NoteRefusal);
    XShmAttach(display_, &shared->info);
    XSync(display_, False);
    XSetErrorHandler(previous);
    if (attachRefused) {
        shared->image->data = nullptr;
        XDestroyImage(shared->image);
        display_ = nullptr;
        return false;
    }
    XGCValues values{};
    values.graphics_exposures = False;
    shared->gc = XCreateGC(display_, window, GCGraphicsExposures, &values);
    shared->size = size;
    shared_ = std::move(shared);
    return true;
}

void PictureSurface::SetOrigin(QPoint origin) {
    if (origin != origin_) {
        origin_ = origin;
        update();
    }
}

void PictureSurface::paintEvent(QPaintEvent* event) {
    // Under the frame buffer's lock, so that the segment stays the one attached until the server
    // holds it; the server reads the pixels later, when the decoder may be writing the next
    // frame, and the next update repairs what that tears.
    bool drawn = false;
    frame_.WithPixels([this, event, &drawn](int segment, const uchar* pixels, QSize size) {
        drawn = Attach(segment, pixels, size);
        if (!drawn) {
            return;
        }
        const auto window = static_cast<Window>(winId());
        for (const QRect& area : event->region()) {
            const QRect source = area.translated(origin_).intersected(QRect(QPoint(0, 0), size));
            if (!source.isEmpty()) {
                XShmPutImage(display_, window, shared_->gc, shared_->image, source.x(), source.y(),
                             source.x() - origin_.x(), source.y() - origin_.y(),
                             static_cast<unsigned>(source.width()),
                             static_cast<unsigned>(source.height()), False);
            }
        }
    });
    if (drawn) {
        XFlush(display_);
    } else {
        Q_EMIT Failed();
    }
}
