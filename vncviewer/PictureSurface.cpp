#include "PictureSurface.h"

#include "FrameBuffer.h"

#include <QtGlobal>
#include <cstring>
// Xlib's macros (None, Bool, Status...) clash with Qt's names: its headers come last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

struct PictureSurface::Format {
    Visual* visual = nullptr;
    int depth = 0;
};

struct PictureSurface::Shared {
    XShmSegmentInfo info{};
    XImage* image = nullptr;
    QSize size;
};

namespace {

// MIT-SHM only works when the X server runs on this machine.
bool LocalDisplay(Display* display) {
    const char* name = XDisplayString(display);
    return name != nullptr && (name[0] == ':' || std::strncmp(name, "unix:", 5) == 0);
}

// Set by NoteRefusal: an Xlib error handler is told nothing but the display and the error.
bool attachRefused = false;

int NoteRefusal(Display*, XErrorEvent*) {
    attachRefused = true;
    return 0;
}

constexpr int NativeOrder = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? LSBFirst : MSBFirst;

// The image's data is the frame buffer's, which is not Xlib's to free.
void DestroyView(XImage* image) {
    image->data = nullptr;
    XDestroyImage(image);
}

} // namespace

PictureSurface::PictureSurface(Display* display, Window window, const FrameBuffer& frame)
    : display_(display)
    , format_(std::make_unique<Format>())
    , frame_(frame) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0) {
        return;
    }
    format_->visual = attributes.visual;
    format_->depth = attributes.depth;
    // The frame buffer's pixels are 0xXXRRGGBB; Xlib converts the byte order where the server's
    // differs, but not the layout.
    const Visual& visual = *attributes.visual;
    usable_ = (attributes.depth == 24 || attributes.depth == 32) && visual.red_mask == 0xff0000 &&
              visual.green_mask == 0xff00 && visual.blue_mask == 0xff;
    shm_ = usable_ && LocalDisplay(display) && XShmQueryExtension(display);
}

PictureSurface::~PictureSurface() {
    Detach();
}

void PictureSurface::Detach() {
    if (!shared_) {
        return;
    }
    XShmDetach(display_, &shared_->info);
    DestroyView(shared_->image);
    XFlush(display_);
    shared_.reset();
}

bool PictureSurface::Attach(int segment, const unsigned char* pixels, QSize size) {
    if (!shm_ || segment == -1) {
        return false;
    }
    if (shared_ && shared_->info.shmid == segment && shared_->size == size) {
        return true;
    }
    Detach();
    auto shared = std::make_unique<Shared>();
    shared->info.shmid = segment;
    shared->info.shmaddr = reinterpret_cast<char*>(const_cast<unsigned char*>(pixels));
    shared->info.readOnly = True;
    shared->image =
        XShmCreateImage(display_, format_->visual, static_cast<unsigned>(format_->depth), ZPixmap,
                        shared->info.shmaddr, &shared->info, static_cast<unsigned>(size.width()),
                        static_cast<unsigned>(size.height()));
    if (shared->image == nullptr) {
        return false;
    }
    if (shared->image->bits_per_pixel != 32 || shared->image->bytes_per_line != size.width() * 4 ||
        shared->image->byte_order != NativeOrder) {
        DestroyView(shared->image);
        shm_ = false;
        return false;
    }
    // An X server that cannot see this machine's shared memory (another IPC namespace) refuses
    // the attachment; that error is expected. The server must hold its attachment anyway before a
    // Reset may let the segment go.
    attachRefused = false;
    const XErrorHandler previous = XSetErrorHandler(NoteRefusal);
    XShmAttach(display_, &shared->info);
    XSync(display_, False);
    XSetErrorHandler(previous);
    if (attachRefused) {
        DestroyView(shared->image);
        shm_ = false;
        return false;
    }
    shared->size = size;
    shared_ = std::move(shared);
    return true;
}

void PictureSurface::Put(unsigned long target, GC gc, const QRect& source, QPoint to) {
    if (!usable_) {
        return;
    }
    // Under the frame buffer's lock, so that the segment stays the one attached until the server
    // holds it; the server reads the pixels later, when the decoder may be writing the next
    // frame, and the next update repairs what that tears.
    frame_.WithPixels([&](int segment, const uchar* pixels, QSize size) {
        const QRect area = source.intersected(QRect(QPoint(0, 0), size));
        if (area.isEmpty()) {
            return;
        }
        const QPoint at = to + (area.topLeft() - source.topLeft());
        const auto width = static_cast<unsigned>(area.width());
        const auto height = static_cast<unsigned>(area.height());
        if (Attach(segment, pixels, size)) {
            XShmPutImage(display_, target, gc, shared_->image, area.x(), area.y(), at.x(), at.y(),
                         width, height, False);
            return;
        }
        XImage* view =
            XCreateImage(display_, format_->visual, static_cast<unsigned>(format_->depth), ZPixmap,
                         0, reinterpret_cast<char*>(const_cast<uchar*>(pixels)),
                         static_cast<unsigned>(size.width()), static_cast<unsigned>(size.height()),
                         32, size.width() * 4);
        if (view == nullptr) {
            return;
        }
        view->byte_order = NativeOrder;
        XPutImage(display_, target, gc, view, area.x(), area.y(), at.x(), at.y(), width, height);
        DestroyView(view);
    });
}
