#include "ViewerWindow.h"

#include "SelectionClipboard.h"
#include "TextWrap.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QStringList>
#include <array>
#include <cmath>
#include <cstdio>

// Xlib names one of its event types ClientMessage, as a macro.
using ProtocolMessage = ViewerProtocol::ClientMessage;

// Xlib's macros (None, Bool, Status...) clash with Qt's names: its headers come last.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xft/Xft.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrender.h>

// Keeps Xlib's types out of the header, which gets by with forward declarations. The constructor
// fills it once. A null format means XRender cannot draw to this visual: windowPicture then stays
// 0 and DrawPicture takes its plain copy path.
struct ViewerWindow::X {
    Visual* visual = nullptr;
    int depth = 0;
    Colormap colormap = 0;
    GC gc = nullptr;
    XRenderPictFormat* format = nullptr;
    Picture windowPicture = 0;
    Atom protocols = 0;
    Atom deleteWindow = 0;
    Atom netWmName = 0;
    Atom utf8 = 0;
};

namespace {

constexpr int NoticeMs = 6000;
// Well within the time a manager waits for the window.
constexpr int RevealMs = 2000;
constexpr int BoxMargin = 24;
constexpr int BoxPaddingX = 12;
constexpr int BoxPaddingY = 8;
// XRender colours have 16 bits a channel, and multiplying by 257 spreads 0 to 255 over 0 to 65535.
// 190 becomes 48830, a shade about three quarters opaque.
constexpr unsigned short BoxAlpha = 190 * 257;
constexpr const char* FontName = "sans-serif:pixelsize=13";
// RFB pointer buttons, by X button: left, middle, right, then the wheel's four directions.
constexpr std::array<int, 8> RemoteButton{0, 1, 2, 4, 8, 16, 32, 64};
// X reports wheel steps as buttons 4 to 7. These bounds also keep indices inside RemoteButton:
// OnButton looks up no button above 7.
constexpr int FirstWheelButton = 4;
constexpr int LastWheelButton = 7;
// HandleEvent sees only the kinds of event selected here, except those such as client messages
// that X delivers without a mask. StructureNotifyMask brings the ConfigureNotify from which size_
// is learnt.
constexpr long EventMask = ExposureMask | StructureNotifyMask | KeyPressMask | KeyReleaseMask |
                           ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                           FocusChangeMask;

} // namespace

QString ViewerWindow::StatusText(VncConnection::State state, const QString& detail) {
    switch (state) {
    case VncConnection::State::Connecting:
        return QStringLiteral("Connecting to %1...").arg(detail);
    case VncConnection::State::Connected:
        return detail;
    case VncConnection::State::AuthenticationFailed:
        return QStringLiteral("Authentication failed: %1").arg(detail);
    case VncConnection::State::EncryptionRefused:
        return QStringLiteral("Encrypted connection refused: %1").arg(detail);
    case VncConnection::State::Refused:
    case VncConnection::State::Unreachable:
    case VncConnection::State::CertificateRefused:
    case VncConnection::State::Failed:
        return QStringLiteral("Connection failed: %1").arg(detail);
    case VncConnection::State::Lost:
        return QStringLiteral("Connection lost: %1").arg(detail);
    }
    return detail;
}

namespace {

// One line on standard output per state and notice, for whoever started the viewer.
void Print(const QString& line) {
    std::printf("vncviewer: %s\n", line.toLocal8Bit().constData());
    // Standard output is fully buffered when it is a pipe; without the flush, a program reading it
    // would get the line only once the buffer fills or the viewer ends.
    std::fflush(stdout);
}

// Requests about windows that have gone (a manager's host panel, a selection's requestor) fail
// at any moment; that is no reason to end the viewer, as Xlib's own handler would.
int IgnoreError(Display*, XErrorEvent*) {
    return 0;
}

// The RFB buttons held, from the state of a pointer event.
int HeldButtons(unsigned int state) {
    // X gives the state as it was just before the event, so a button's own press is not in it yet
    // and its release still shows it held. OnButton corrects for that. Wheel buttons are left out,
    // as they are never held.
    return (state & Button1Mask ? RemoteButton[1] : 0) |
           (state & Button2Mask ? RemoteButton[2] : 0) |
           (state & Button3Mask ? RemoteButton[3] : 0);
}

// XRender's fixed point has 16 bits before and 16 after the point: 1.5 becomes 98304.
XFixed Fixed(double value) {
    return XDoubleToFixed(value);
}

int TextWidth(Display* display, XftFont* font, const QByteArray& text) {
    XGlyphInfo extents{};
    XftTextExtentsUtf8(display, font, reinterpret_cast<const FcChar8*>(text.constData()),
                       static_cast<int>(text.size()), &extents);
    return extents.xOff;
}

} // namespace

// Without a display this returns early: window_ stays 0, x_, surface_ and clipboard_ stay null,
// and none of the connection's signals is connected. Those are connected last, when everything
// their slots use exists.
ViewerWindow::ViewerWindow(const ViewerOptions& options, VncConnection& connection)
    : options_(options)
    , connection_(connection)
    , viewOnly_(options.viewOnly)
    , clipboardShared_(!options.disableClipboard) {
    connection_.SetViewOnly(viewOnly_);
    revealTimer_.setSingleShot(true);
    connect(&revealTimer_, &QTimer::timeout, this, &ViewerWindow::Reveal);
    noticeTimer_.setSingleShot(true);
    connect(&noticeTimer_, &QTimer::timeout, this, [this] {
        notice_.clear();
        PaintAll();
    });

    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) {
        return;
    }
    // Xlib keeps one error handler for the whole process, so this also covers any other display
    // opened through Xlib.
    XSetErrorHandler(IgnoreError);
    x_ = std::make_unique<X>();
    const int screen = DefaultScreen(display_);
    x_->visual = DefaultVisual(display_, screen);
    x_->depth = DefaultDepth(display_, screen);
    x_->colormap = DefaultColormap(display_, screen);
    // One round trip for all of them, not one each.
    const std::array<const char*, 4> names{"WM_PROTOCOLS", "WM_DELETE_WINDOW", "_NET_WM_NAME",
                                           "UTF8_STRING"};
    std::array<Atom, 4> atoms{};
    // Xlib takes the names as char**, though it only reads them.
    XInternAtoms(display_, const_cast<char**>(names.data()), static_cast<int>(names.size()), False,
                 atoms.data());
    // The indices follow the order of names above; a name inserted in the middle shifts them.
    x_->protocols = atoms[0];
    x_->deleteWindow = atoms[1];
    x_->netWmName = atoms[2];
    x_->utf8 = atoms[3];

    XSetWindowAttributes attributes{};
    // No background: the server would clear what is exposed before the picture covers it again.
    attributes.background_pixmap = None;
    attributes.border_pixel = BlackPixel(display_, screen);
    attributes.colormap = x_->colormap;
    attributes.event_mask = EventMask;
    const Window window = XCreateWindow(
        display_, RootWindow(display_, screen), 0, 0, static_cast<unsigned>(size_.width()),
        static_cast<unsigned>(size_.height()), 0, x_->depth, InputOutput, x_->visual,
        CWBackPixmap | CWBorderPixel | CWColormap | CWEventMask, &attributes);
    // X resource ids have 32 bits on the wire, though Xlib's type is an unsigned long, so nothing
    // is lost.
    window_ = static_cast<quint32>(window);
    // With this protocol announced, the window manager asks for closing with a message, which
    // HandleEvent answers by quitting, instead of cutting the X connection.
    XSetWMProtocols(display_, window, &x_->deleteWindow, 1);
    XWMHints hints{};
    hints.flags = InputHint | StateHint;
    hints.input = True;
    hints.initial_state = NormalState;
    XSetWMHints(display_, window, &hints);
    if (options_.noBorder) {
        // _MOTIF_WM_HINTS: flags (decorations given), functions, decorations (none), input mode,
        // status.
        const std::array<long, 5> motif{2, 0, 0, 0, 0};
        const Atom atom = XInternAtom(display_, "_MOTIF_WM_HINTS", False);
        // For format 32 Xlib reads an array of long, even where long has 64 bits, which is why
        // motif holds longs and not 32-bit integers.
        XChangeProperty(display_, window, atom, atom, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(motif.data()), 5);
    }
    // A held key repeats as further presses, as on a local keyboard, with no release between.
    Bool detectable = False;
    XkbSetDetectableAutoRepeat(display_, True, &detectable);

    XGCValues values{};
    // On by default in a GC: each XCopyArea in Paint would then send back an event that nothing
    // here uses.
    values.graphics_exposures = False;
    values.foreground = BlackPixel(display_, screen);
    x_->gc = XCreateGC(display_, window, GCGraphicsExposures | GCForeground, &values);
    x_->format = XRenderFindVisualFormat(display_, x_->visual);
    if (x_->format != nullptr) {
        x_->windowPicture = XRenderCreatePicture(display_, window, x_->format, 0, nullptr);
    }
    surface_ = std::make_unique<PictureSurface>(display_, window, connection.Frame());
    clipboard_ = std::make_unique<SelectionClipboard>(display_, window, VncConnection::MaxCutText);
    connect(clipboard_.get(), &SelectionClipboard::Changed, this,
            &ViewerWindow::OnLocalClipboardChanged);

    notifier_ = new QSocketNotifier(ConnectionNumber(display_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &ViewerWindow::ProcessEvents);
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
            &ViewerWindow::ProcessEvents);

    connect(&connection_, &VncConnection::StateChanged, this, &ViewerWindow::OnStateChanged);
    connect(&connection_, &VncConnection::PictureResized, this, &ViewerWindow::OnPictureResized);
    connect(&connection_, &VncConnection::FrameChanged, this, &ViewerWindow::OnFrameChanged);
    connect(&connection_, &VncConnection::ClipboardReceived, this,
            &ViewerWindow::OnClipboardReceived);
    connect(&connection_, &VncConnection::CursorShapeChanged, this, &ViewerWindow::OnCursorShape);
    // The notice's time starts here, while Paint still draws nothing. The text is printed at once
    // and appears in the window if that is revealed before noticeTimer_ runs out.
    if (!options_.infoMessage.isEmpty()) {
        ShowNotice(options_.infoMessage);
    }
}

ViewerWindow::~ViewerWindow() {
    if (display_ == nullptr) {
        return;
    }
    // Event handling stops first, so that ProcessEvents cannot run on half-released resources. All
    // that lives on the display, including what clipboard_ and surface_ hold, must then go before
    // XCloseDisplay.
    disconnect(QAbstractEventDispatcher::instance(), nullptr, this, nullptr);
    delete notifier_;
    ReleaseBack();
    ReleasePixmap();
    clipboard_.reset();
    surface_.reset();
    if (font_ != nullptr) {
        XftFontClose(display_, font_);
    }
    if (cursor_ != 0) {
        XFreeCursor(display_, cursor_);
    }
    if (x_->windowPicture != 0) {
        XRenderFreePicture(display_, x_->windowPicture);
    }
    XFreeGC(display_, x_->gc);
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
    // The font is already closed; the pointer serves only as a sign that a font was ever opened.
    if (font_ != nullptr) {
        // Xft let go of its fonts with the display; what fontconfig loaded for them goes now.
        FcFini();
    }
}

xcb_connection_t* ViewerWindow::XcbConnection() const {
    return display_ != nullptr ? XGetXCBConnection(display_) : nullptr;
}

void ViewerWindow::SetViewOnly(bool viewOnly) {
    // Keys held are released before the connection is told of view-only, or they could stay down
    // on the server. As this empties pressed_, the user's later physical releases send nothing
    // more.
    if (viewOnly) {
        ReleaseKeys();
    }
    viewOnly_ = viewOnly;
    connection_.SetViewOnly(viewOnly);
}

void ViewerWindow::SetClipboardShared(bool shared) {
    // Only the flag changes: both directions check it when the next text arrives, and text already
    // offered locally stays offered.
    clipboardShared_ = shared;
}

void ViewerWindow::SetSmooth(bool smooth) {
    smooth_ = smooth;
    PaintAll();
}

void ViewerWindow::ShowNotice(const QString& text) {
    notice_ = text;
    Print(text);
    // Starting a running timer restarts it, so a notice that replaces another gets its full six
    // seconds.
    noticeTimer_.start(NoticeMs);
    PaintAll();
}

void ViewerWindow::ShowWhenReady() {
    // Arms only the fallback. The first frame or a failed connection calls Reveal too, and
    // whichever comes first wins.
    revealTimer_.start(RevealMs);
}

void ViewerWindow::Reveal() {
    // The exchange makes this happen once, however many callers there are. Revealing goes out
    // before the window is mapped, so its receivers can still prepare things that a manager will
    // look for as soon as the window appears.
    if (!std::exchange(revealed_, true)) {
        revealTimer_.stop();
        Q_EMIT Revealing();
        if (display_ != nullptr) {
            XMapWindow(display_, window_);
            XFlush(display_);
        }
    }
}

void ViewerWindow::SetTitle(const QString& title) {
    if (display_ == nullptr) {
        return;
    }
    // The title is set twice: in UTF-8 for managers that read _NET_WM_NAME, and in Latin-1 as
    // WM_NAME for older ones, where characters outside Latin-1 are lost.
    const QByteArray utf8 = title.toUtf8();
    XChangeProperty(display_, window_, x_->netWmName, x_->utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8.constData()),
                    static_cast<int>(utf8.size()));
    const QByteArray latin1 = title.toLatin1();
    XChangeProperty(display_, window_, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(latin1.constData()),
                    static_cast<int>(latin1.size()));
}

void ViewerWindow::Resize(QSize size) {
    // This is only a request, which a window manager may change or refuse. size_ stays as it is
    // until ConfigureNotify reports the real size, and the repaint follows from there.
    if (display_ != nullptr && size != size_) {
        XResizeWindow(display_, window_, static_cast<unsigned>(size.width()),
                      static_cast<unsigned>(size.height()));
    }
}

void ViewerWindow::OnStateChanged(VncConnection::State state, const QString& detail) {
    state_ = state;
    // A failure has to be seen, so the window appears even though no picture ever came.
    if (state != VncConnection::State::Connecting && state != VncConnection::State::Connected) {
        Reveal();
    }
    status_ = StatusText(state, detail);
    const bool connected = state == VncConnection::State::Connected;
    // Once connected, detail alone is the title, if there is one. Otherwise title, printed line
    // and box share one text: Failed with the detail "timeout" gives "Connection failed: timeout"
    // in all three.
    SetTitle(connected && !detail.isEmpty() ? detail : status_);
    Print(connected ? QStringLiteral("Connected to %1").arg(detail) : status_);
    if (!connected) {
        // Empties pressed_ too, so that no key of an ended session counts as held in a later one.
        ReleaseKeys();
    }
    PaintAll();
}

void ViewerWindow::OnPictureResized(QSize size) {
    // Which part of the new picture to show is for ShowArea, which follows at once.
    // A window of its own opens at the picture's size. The manager asks for a bare window and
    // sizes it itself: resizing that one would only make it jump.
    if (!sizedToPicture_ && !options_.noBorder && display_ != nullptr) {
        sizedToPicture_ = true;
        const int screen = DefaultScreen(display_);
        // At most nine tenths of the screen, with each side limited on its own: on a 1920x1080
        // screen the room is 1728x972, and a 1280x1024 picture opens at 1280x972. Target() then
        // fits the picture into that without distorting it.
        const QSize room(DisplayWidth(display_, screen) * 9 / 10,
                         DisplayHeight(display_, screen) * 9 / 10);
        Resize(size.boundedTo(room));
    }
    // The server's copy of the picture is of the old size.
    ReleasePixmap();
    PaintAll();
}

void ViewerWindow::ShowArea(const QRect& area) {
    const QRect shown = area.intersected(QRect(QPoint(0, 0), connection_.Frame().Size()));
    // An area wholly outside the picture is ignored and the present one stays; the same area again
    // costs no repaint.
    if (shown.isEmpty() || shown == visible_) {
        return;
    }
    SetShownArea(shown);
    PaintAll();
}

void ViewerWindow::SetShownArea(const QRect& area) {
    const QRect before = std::exchange(visible_, area);
    if (before.size() != area.size()) {
        Q_EMIT ShownAreaResized(area.size());
    }
    if (options_.noBorder && revealed_ && !before.isEmpty() && !area.isEmpty() &&
        ViewerProtocol::AspectRatio(before.size()) != ViewerProtocol::AspectRatio(area.size())) {
        Resize(QSize(size_.width(), std::max(1, size_.width() * area.height() / area.width())));
    }
}

void ViewerWindow::OnFrameChanged() {
    Reveal();
    const QRect all = connection_.TakeFrameChanges();
    // Changes outside visible_ count here too: the pixmap holds the whole picture, and ShowArea
    // may later show that part. The union is one bounding rectangle, so two small changes in
    // opposite corners mark everything between them as stale.
    pixmapStale_ |= all;
    const QRect changes = all.intersected(visible_);
    if (changes.isEmpty()) {
        return;
    }
    if (!Connected() || !notice_.isEmpty()) {
        PaintAll();
        return;
    }
    // Smooth scaling blends a pixel into its neighbours.
    const int margin = Scaled() ? 2 : 0;
    // Rounding goes outwards, so pixels covered only in part are drawn too. With 1600x900 shown in
    // 800x450, a 10x10 change at (101, 51) maps to 5x5 at (50.5, 25.5), rounds to 6x6 at (50, 25)
    // and, with the margin, is painted as 10x10 at (48, 23).
    Paint(ToWindow(changes).toAlignedRect().adjusted(-margin, -margin, margin, margin));
}

QRectF ViewerWindow::Target() const {
    // With no picture yet, the whole window stands in, which keeps the result free of a division
    // by zero. Otherwise the picture is fitted and centred: 1920x1080 in an 800x600 window becomes
    // 800x450 at (0, 75).
    if (visible_.isEmpty()) {
        return QRectF(QPointF(0, 0), QSizeF(size_));
    }
    QSizeF size = QSizeF(visible_.size()).scaled(QSizeF(size_), Qt::KeepAspectRatio);
    // On whole pixels, a picture at its own size is a plain copy instead of a resampling.
    return QRectF(QPointF(std::floor((size_.width() - size.width()) / 2),
                          std::floor((size_.height() - size.height()) / 2)),
                  size);
}

QRect ViewerWindow::TargetPixels() const {
    // The fitted size can be fractional and is rounded outwards, which may reach a pixel past the
    // window's edge; the intersection cuts that off.
    return Target().toAlignedRect().intersected(QRect(QPoint(0, 0), size_));
}

bool ViewerWindow::Scaled() const {
    // The fit enlarges as well as shrinks, so a picture is unscaled only when one of its sides
    // equals the window's and the other is no longer. In an 800x600 window, 800x450 is copied as
    // it is, while 640x360 is scaled up to 800x450.
    return Target().size() != QSizeF(visible_.size());
}

QRectF ViewerWindow::ToWindow(const QRect& area) const {
    const QRectF target = Target();
    // visible_ must not be empty here, as both scales divide by its size. OnFrameChanged makes
    // sure of it by returning when no change lies inside visible_.
    const double scaleX = target.width() / visible_.width();
    const double scaleY = target.height() / visible_.height();
    return QRectF(target.left() + (area.left() - visible_.left()) * scaleX,
                  target.top() + (area.top() - visible_.top()) * scaleY, area.width() * scaleX,
                  area.height() * scaleY);
}

QPoint ViewerWindow::ToRemote(QPoint position) const {
    const QRectF target = Target();
    if (target.isEmpty() || visible_.isEmpty()) {
        return {};
    }
    // Undoes ToWindow. With 1920x1080 shown in an 800x600 window, (400, 300) gives x = 400 * 2.4 =
    // 960 and y = (300 - 75) * 2.4 = 540. In the black band, (400, 10) gives y = -156, which the
    // clamp turns into 0, so the pointer stays at the picture's edge. Adding visible_'s corner
    // makes the result a position in the whole remote picture.
    const double x = (position.x() - target.left()) * visible_.width() / target.width();
    const double y = (position.y() - target.top()) * visible_.height() / target.height();
    return QPoint(visible_.left() + std::clamp(static_cast<int>(x), 0, visible_.width() - 1),
                  visible_.top() + std::clamp(static_cast<int>(y), 0, visible_.height() - 1));
}

void ViewerWindow::PaintAll() {
    Paint(QRect(QPoint(0, 0), size_));
}

void ViewerWindow::Paint(const QRect& area) {
    if (display_ == nullptr || !revealed_) {
        return;
    }
    const QRect whole(QPoint(0, 0), size_);
    // Sent at once: while frames keep coming the event loop never sleeps, and what waits in
    // Xlib's buffer until then is a frame the user sees late or never.
    const auto flush = qScopeGuard([this] { XFlush(display_); });
    // Without boxes the area goes straight to the window. With them, area is disregarded below and
    // the whole window is composed anew.
    if (Connected() && notice_.isEmpty()) {
        DrawPicture(window_, x_->windowPicture, area.intersected(whole));
        return;
    }
    // The back pixmap has the window's size and is kept for later boxes until ReleaseBack drops it
    // when that size changes.
    if (back_ == 0) {
        back_ =
            XCreatePixmap(display_, window_, static_cast<unsigned>(size_.width()),
                          static_cast<unsigned>(size_.height()), static_cast<unsigned>(x_->depth));
        if (x_->format != nullptr) {
            backPicture_ = XRenderCreatePicture(display_, back_, x_->format, 0, nullptr);
        }
        backDraw_ = XftDrawCreate(display_, back_, x_->visual, x_->colormap);
    }
    DrawPicture(back_, backPicture_, whole);
    DrawBoxes();
    XCopyArea(display_, back_, window_, x_->gc, 0, 0, static_cast<unsigned>(size_.width()),
              static_cast<unsigned>(size_.height()), 0, 0);
}

void ViewerWindow::DrawPicture(unsigned long target, unsigned long targetPicture,
                               const QRect& area) {
    // visible_ has to be checked first, because Target() answers with the whole window when there
    // is no picture.
    const QRect covered = visible_.isEmpty() ? QRect() : TargetPixels();
    if (covered.isEmpty()) {
        XFillRectangle(display_, target, x_->gc, area.x(), area.y(),
                       static_cast<unsigned>(area.width()), static_cast<unsigned>(area.height()));
        return;
    }
    // Black only beside the picture, which covers the rest.
    const QRect bands[] = {
        QRect(QPoint(area.left(), area.top()), QPoint(area.right(), covered.top() - 1)),
        QRect(QPoint(area.left(), covered.bottom() + 1), QPoint(area.right(), area.bottom())),
        QRect(QPoint(area.left(), covered.top()), QPoint(covered.left() - 1, covered.bottom())),
        QRect(QPoint(covered.right() + 1, covered.top()), QPoint(area.right(), covered.bottom())),
    };
    for (const QRect& band : bands) {
        // Where no black is needed, a band's corners cross and it shares no pixel with area.
        // Painting all of an 800x600 window with the picture at 800x450 fills rows 0 to 74 and 525
        // to 599; both side bands come out empty.
        const QRect black = band.intersected(area);
        if (!black.isEmpty()) {
            XFillRectangle(display_, target, x_->gc, black.x(), black.y(),
                           static_cast<unsigned>(black.width()),
                           static_cast<unsigned>(black.height()));
        }
    }
    const QRect inside = area.intersected(covered);
    if (inside.isEmpty()) {
        return;
    }
    if (!Scaled() || targetPicture == 0) {
        // Unscaled, window and picture pixels differ by a fixed offset. With visible_ starting at
        // (1920, 0) and the picture drawn from (0, 75), window pixel (10, 80) takes picture pixel
        // (1930, 5).
        surface_->Put(target, x_->gc, inside.translated(visible_.topLeft() - covered.topLeft()),
                      inside.topLeft());
        return;
    }
    DrawScaled(targetPicture, inside);
}

void ViewerWindow::DrawScaled(unsigned long targetPicture, const QRect& area) {
    const QSize picture = connection_.Frame().Size();
    // The pixmap is as large as the whole remote picture, not just visible_, so showing another
    // area needs no new upload. A nonzero targetPicture, which DrawPicture checks, implies that
    // x_->format exists.
    if (pixmap_ == 0) {
        pixmap_ = XCreatePixmap(display_, window_, static_cast<unsigned>(picture.width()),
                                static_cast<unsigned>(picture.height()),
                                static_cast<unsigned>(x_->depth));
        XRenderPictureAttributes attributes{};
        // Beyond its edge the picture goes on as its last pixels, not transparent black.
        attributes.repeat = RepeatPad;
        pixmapPicture_ = XRenderCreatePicture(display_, pixmap_, x_->format, CPRepeat, &attributes);
        pixmapStale_ = QRect(QPoint(0, 0), picture);
    }
    // Only what changed since the last upload is sent. While the picture is drawn unscaled,
    // pixmapStale_ merely grows, and the upload waits until scaling needs it.
    if (!pixmapStale_.isEmpty()) {
        surface_->Put(pixmap_, x_->gc, pixmapStale_, pixmapStale_.topLeft());
        pixmapStale_ = QRect();
    }
    // Maps the window's pixels to the picture's, so that both name the same area alike.
    const QRectF target = Target();
    const double scaleX = visible_.width() / target.width();
    const double scaleY = visible_.height() / target.height();
    // XRender asks for the way from target to source, the same mapping as in ToRemote. For
    // 1920x1080 in an 800x600 window the scale is 2.4 and the vertical offset 0 - 75 * 2.4 = -180,
    // so window row 300 reads picture row 720 - 180 = 540.
    XTransform transform{};
    transform.matrix[0][0] = Fixed(scaleX);
    transform.matrix[0][2] = Fixed(visible_.left() - target.left() * scaleX);
    transform.matrix[1][1] = Fixed(scaleY);
    transform.matrix[1][2] = Fixed(visible_.top() - target.top() * scaleY);
    transform.matrix[2][2] = Fixed(1);
    XRenderSetPictureTransform(display_, pixmapPicture_, &transform);
    // Set on each draw, which is why SetSmooth needs nothing more than a repaint.
    XRenderSetPictureFilter(display_, pixmapPicture_, smooth_ ? FilterBilinear : FilterNearest,
                            nullptr, 0);
    XRenderComposite(display_, PictOpSrc, pixmapPicture_, None, targetPicture, area.x(), area.y(),
                     0, 0, area.x(), area.y(), static_cast<unsigned>(area.width()),
                     static_cast<unsigned>(area.height()));
}

void ViewerWindow::DrawBoxes() {
    if (!Connected()) {
        DrawBox(status_, false);
    }
    if (!notice_.isEmpty()) {
        DrawBox(notice_, true);
    }
}

void ViewerWindow::DrawBox(const QString& text, bool top) {
    if (font_ == nullptr) {
        // Opened only once a box is shown: a viewer that never shows one never loads a font.
        font_ = XftFontOpenName(display_, DefaultScreen(display_), FontName);
    }
    // Without a font or an XRender picture the box is left out, and the picture is still shown.
    if (font_ == nullptr || backDraw_ == nullptr || backPicture_ == 0) {
        return;
    }
    const int room = std::max(1, size_.width() - 2 * BoxMargin);
    // Each line with its width, measured once for the box and for centring.
    QList<std::pair<QByteArray, int>> lines;
    int textWidth = 0;
    for (const QString& line : TextWrap::Lines(text, room, [this](const QString& part) {
             return TextWidth(display_, font_, part.toUtf8());
         })) {
        const QByteArray utf8 = line.toUtf8();
        const int width = TextWidth(display_, font_, utf8);
        lines.append({utf8, width});
        textWidth = std::max(textWidth, width);
    }
    const int lineHeight = font_->ascent + font_->descent;
    // Keeps the box inside the margins should a line be wider than the room.
    textWidth = std::min(textWidth, room);
    const int textHeight = lineHeight * static_cast<int>(lines.size());
    const int left = (size_.width() - textWidth) / 2;
    const int textTop = top ? BoxMargin : (size_.height() - textHeight) / 2;
    const XRenderColor shade{0, 0, 0, BoxAlpha};
    XRenderFillRectangle(display_, PictOpOver, backPicture_, &shade, left - BoxPaddingX,
                         textTop - BoxPaddingY, static_cast<unsigned>(textWidth + 2 * BoxPaddingX),
                         static_cast<unsigned>(textHeight + 2 * BoxPaddingY));
    const XRenderColor white{0xffff, 0xffff, 0xffff, 0xffff};
    XftColor colour{};
    XftColorAllocValue(display_, x_->visual, x_->colormap, &white, &colour);
    // Xft places text by its baseline, not its top, hence the ascent is added to the first line.
    int baseline = textTop + font_->ascent;
    for (const auto& [line, width] : lines) {
        XftDrawStringUtf8(backDraw_, &colour, font_, (size_.width() - width) / 2, baseline,
                          reinterpret_cast<const FcChar8*>(line.constData()),
                          static_cast<int>(line.size()));
        baseline += lineHeight;
    }
    XftColorFree(display_, x_->visual, x_->colormap, &colour);
}

void ViewerWindow::ReleaseBack() {
    if (back_ == 0) {
        return;
    }
    // The Xft drawable and the XRender picture both refer to the pixmap, so they go before it.
    if (backDraw_ != nullptr) {
        XftDrawDestroy(backDraw_);
        backDraw_ = nullptr;
    }
    if (backPicture_ != 0) {
        XRenderFreePicture(display_, backPicture_);
        backPicture_ = 0;
    }
    XFreePixmap(display_, back_);
    back_ = 0;
}

void ViewerWindow::ReleasePixmap() {
    if (pixmap_ == 0) {
        return;
    }
    XRenderFreePicture(display_, pixmapPicture_);
    XFreePixmap(display_, pixmap_);
    // pixmapStale_ can stay as it is: DrawScaled marks the whole picture stale when it makes the
    // next pixmap.
    pixmap_ = 0;
    pixmapPicture_ = 0;
}

void ViewerWindow::ProcessEvents() {
    // HandleEvent can lead to slots that run an event loop of their own, which would call this
    // again. The flag turns the inner call away, and the outer loop takes the waiting events when
    // it resumes.
    if (display_ == nullptr || std::exchange(processing_, true)) {
        return;
    }
    // XPending also sends Xlib's buffered requests and reads what has arrived, without waiting; as
    // it reports an event, XNextEvent does not block.
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        // Only the last of the pointer's moves that are waiting matters to the server.
        if (event.type == MotionNotify && XEventsQueued(display_, QueuedAlready) > 0) {
            XEvent next;
            XPeekEvent(display_, &next);
            if (next.type == MotionNotify) {
                continue;
            }
        }
        HandleEvent(event);
    }
    processing_ = false;
}

void ViewerWindow::HandleEvent(XEvent& event) {
    if (clipboard_->HandleEvent(event)) {
        return;
    }
    switch (event.type) {
    case Expose: {
        const XExposeEvent& expose = event.xexpose;
        exposed_ |= QRect(expose.x, expose.y, expose.width, expose.height);
        // The last of a series: the area is drawn once.
        if (expose.count == 0) {
            Paint(std::exchange(exposed_, QRect()));
        }
        return;
    }
    case ConfigureNotify: {
        const QSize size(event.xconfigure.width, event.xconfigure.height);
        if (size != size_) {
            size_ = size;
            // The window's contents move when it shrinks or grows: all of it is drawn anew.
            ReleaseBack();
            PaintAll();
            Q_EMIT Resized(size_);
        }
        return;
    }
    case KeyPress:
    case KeyRelease:
        OnKey(event);
        return;
    case ButtonPress:
    case ButtonRelease:
        OnButton(event);
        return;
    case MotionNotify:
        SendPointer(QPoint(event.xmotion.x, event.xmotion.y), HeldButtons(event.xmotion.state));
        return;
    // Grabs begin and end with focus events of their own (ours, a window manager's, a menu's),
    // which are no focus coming or going: only the others decide the grab. The manager sends the
    // grab again when it gives the keys back after a menu of its own.
    case FocusIn:
        if ((event.xfocus.mode == NotifyNormal || event.xfocus.mode == NotifyWhileGrabbed) &&
            keys_.Grabbed()) {
            GrabKeyboard();
        }
        return;
    case FocusOut:
        if (event.xfocus.mode == NotifyNormal || event.xfocus.mode == NotifyWhileGrabbed) {
            // Another window, the manager's own widgets, the dashboard: the keys are no longer
            // the remote's.
            UngrabKeyboard();
            ReleaseKeys();
        } else if (event.xfocus.mode == NotifyGrab && !grabbing_) {
            // Another client took the keyboard (the manager's menu): the keys held must not stay
            // down on the remote.
            ReleaseKeys();
        }
        return;
    case ClientMessage: {
        const XClientMessageEvent& message = event.xclient;
        if (message.format != 32) {
            return;
        }
        if (message.message_type == x_->protocols &&
            static_cast<Atom>(message.data.l[0]) == x_->deleteWindow) {
            // The close request ends the viewer, also while one of its dialogs is open.
            QCoreApplication::quit();
            return;
        }
        ProtocolMessage fields;
        fields.type = static_cast<quint32>(message.message_type);
        fields.window = static_cast<quint32>(message.window);
        for (std::size_t at = 0; at < fields.data.size(); ++at) {
            fields.data[at] = static_cast<quint32>(message.data.l[at]);
        }
        Q_EMIT ClientMessageReceived(fields);
        return;
    }
    default:
        return;
    }
}

void ViewerWindow::OnKey(const XEvent& event) {
    XKeyEvent key = event.xkey;
    if (event.type == KeyRelease) {
        const auto found = pressed_.constFind(key.keycode);
        if (found != pressed_.constEnd()) {
            connection_.SendKey(found.value(), false);
            pressed_.erase(found);
        }
        return;
    }
    // The keysym with Shift, Lock and the group applied; Tab is one too and goes to the server.
    KeySym keysym = NoSymbol;
    std::array<char, 32> text{};
    XLookupString(&key, text.data(), static_cast<int>(text.size()), &keysym, nullptr);
    if (keysym == NoSymbol) {
        return;
    }
    // The manager's keys work in a view-only session and before the connection too: they are the
    // user's way out. Their release finds no press to match and goes nowhere either.
    const std::optional<ViewerMessage::ManagerKey> managerKey =
        keys_.Route(static_cast<quint32>(keysym), key.state & (ShiftMask | ControlMask | Mod1Mask));
    if (managerKey) {
        if (*managerKey == ViewerMessage::HostKeyPressed) {
            // The manager's menu takes the keyboard, which a grab held here would refuse it.
            UngrabKeyboard();
        }
        Q_EMIT ManagerKeyPressed(*managerKey);
        return;
    }
    if (viewOnly_ || !Connected()) {
        return;
    }
    pressed_.insert(key.keycode, static_cast<quint32>(keysym));
    connection_.SendKey(static_cast<quint32>(keysym), true);
}

void ViewerWindow::SetKeyboardGrab(bool grab) {
    keys_.SetGrabbed(grab);
    if (!grab) {
        UngrabKeyboard();
        return;
    }
    if (display_ == nullptr) {
        return;
    }
    // Turned on from the manager's menu, the focus comes back to the window only afterwards and
    // takes the grab then; turned on while the window has the focus, it takes it now.
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    if (focus == window_) {
        GrabKeyboard();
    }
}

void ViewerWindow::GrabKeyboard() {
    if (display_ == nullptr || grabbing_) {
        return;
    }
    // Refused while another client holds a grab (a menu of the manager's): the manager asks again
    // when it gives the keys back.
    grabbing_ = XGrabKeyboard(display_, window_, True, GrabModeAsync, GrabModeAsync, CurrentTime) ==
                GrabSuccess;
    XFlush(display_);
}

void ViewerWindow::UngrabKeyboard() {
    if (display_ == nullptr || !std::exchange(grabbing_, false)) {
        return;
    }
    XUngrabKeyboard(display_, CurrentTime);
    XFlush(display_);
}

void ViewerWindow::OnButton(const XEvent& event) {
    const XButtonEvent& button = event.xbutton;
    const QPoint position(button.x, button.y);
    const auto number = static_cast<int>(button.button);
    const bool pressed = event.type == ButtonPress;
    if (number >= FirstWheelButton && number <= LastWheelButton) {
        // Each step of the wheel is one press and release of its button.
        if (pressed) {
            // With the left button held, a step of wheel button 4 sends 1 | 8 = 9 and then 1, so a
            // drag goes on through the scrolling.
            const int held = HeldButtons(button.state);
            SendPointer(position, held | RemoteButton[static_cast<std::size_t>(number)]);
            SendPointer(position, held);
        }
        return;
    }
    if (pressed) {
        // Sent in view-only mode too, as the window still wants the focus then.
        Q_EMIT Clicked();
    }
    if (number < FirstWheelButton) {
        const int bit = RemoteButton[static_cast<std::size_t>(number)];
        const int held = HeldButtons(button.state);
        // Corrects the state from before the event. Pressing right while left is held sends 1 | 4
        // = 5; releasing left after that sends 5 & ~1 = 4.
        SendPointer(position, pressed ? held | bit : held & ~bit);
    }
}

void ViewerWindow::ReleaseKeys() {
    for (const quint32 keysym : std::as_const(pressed_)) {
        connection_.SendKey(keysym, false);
    }
    pressed_.clear();
}

void ViewerWindow::SendPointer(QPoint position, int buttons) {
    if (viewOnly_ || !Connected()) {
        return;
    }
    connection_.SendPointer(ToRemote(position), buttons);
}

void ViewerWindow::OnClipboardReceived(const QString& text) {
    if (!clipboardShared_ || clipboard_ == nullptr) {
        return;
    }
    // Stored before the offer, so that OnLocalClipboardChanged recognises this text even if the
    // offer itself reports a change. Without that, the text would go back to the server it came
    // from.
    lastFromServer_ = text;
    clipboard_->Offer(text);
}

void ViewerWindow::OnLocalClipboardChanged(const QString& text) {
    // What came from the server goes no further than the local clipboard.
    if (!clipboardShared_ || viewOnly_ || text.isEmpty() || text == lastFromServer_) {
        return;
    }
    connection_.SendClipboard(text);
}

void ViewerWindow::OnCursorShape(const VncConnection::PointerShape& shape) {
    if (options_.cursor != ViewerOptions::Cursor::RemoteShape || display_ == nullptr) {
        return;
    }
    // A cursor needs alpha, so it is built in a 32-bit pixmap of its own, whatever depth the
    // window has.
    XRenderPictFormat* format = XRenderFindStandardFormat(display_, PictStandardARGB32);
    if (format == nullptr) {
        return;
    }
    const auto width = static_cast<unsigned>(shape.size.width());
    const auto height = static_cast<unsigned>(shape.size.height());
    const Pixmap pixmap = XCreatePixmap(display_, window_, width, height, 32);
    XImage* image = XCreateImage(display_, x_->visual, 32, ZPixmap, 0,
                                 reinterpret_cast<char*>(const_cast<quint32*>(shape.argb.data())),
                                 width, height, 32, shape.size.width() * 4);
    if (image == nullptr) {
        XFreePixmap(display_, pixmap);
        return;
    }
    // The pixels are quint32 values in this machine's byte order, and Xlib swaps them if the
    // server's differs.
    image->byte_order = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? LSBFirst : MSBFirst;
    // A GC works only with drawables of the depth it was made for, so the window's own cannot
    // serve this pixmap.
    GC gc = XCreateGC(display_, pixmap, 0, nullptr);
    XPutImage(display_, pixmap, gc, image, 0, 0, 0, 0, width, height);
    // The image only borrowed the pixels from shape; XDestroyImage would otherwise free memory
    // that shape owns.
    image->data = nullptr;
    XDestroyImage(image);
    XFreeGC(display_, gc);
    const Picture picture = XRenderCreatePicture(display_, pixmap, format, 0, nullptr);
    const Cursor cursor =
        XRenderCreateCursor(display_, picture, static_cast<unsigned>(shape.hotSpot.x()),
                            static_cast<unsigned>(shape.hotSpot.y()));
    XRenderFreePicture(display_, picture);
    XFreePixmap(display_, pixmap);
    XDefineCursor(display_, window_, cursor);
    // The old cursor goes only after the window has the new one. The id is kept so that the next
    // shape or the destructor can free it.
    if (cursor_ != 0) {
        XFreeCursor(display_, cursor_);
    }
    cursor_ = cursor;
}
