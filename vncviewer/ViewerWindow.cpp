#include "ViewerWindow.h"

#include "KeyMapper.h"
#include "ViewerProtocol.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <cmath>
#include <cstdio>

namespace {

constexpr int NoticeMs = 6000;
// Well within the time a manager waits for the window.
constexpr int RevealMs = 2000;
constexpr int WheelStep = 120;
// RFB pointer buttons.
constexpr int LeftButton = 1;
constexpr int MiddleButton = 2;
constexpr int RightButton = 4;
constexpr int WheelUp = 8;
constexpr int WheelDown = 16;
constexpr int WheelLeft = 32;
constexpr int WheelRight = 64;

int RemoteButtons(Qt::MouseButtons buttons) {
    return (buttons & Qt::LeftButton ? LeftButton : 0) |
           (buttons & Qt::MiddleButton ? MiddleButton : 0) |
           (buttons & Qt::RightButton ? RightButton : 0);
}

QString StatusText(VncConnection::State state, const QString& detail) {
    switch (state) {
    case VncConnection::State::Connecting:
        return QStringLiteral("Connecting to %1...").arg(detail);
    case VncConnection::State::Connected:
        return detail;
    case VncConnection::State::AuthenticationFailed:
        return QStringLiteral("Authentication failed: %1").arg(detail);
    case VncConnection::State::EncryptionRefused:
        return QStringLiteral("Encrypted connection refused: %1").arg(detail);
    case VncConnection::State::Failed:
        return QStringLiteral("Connection failed: %1").arg(detail);
    case VncConnection::State::Lost:
        return QStringLiteral("Connection lost: %1").arg(detail);
    }
    return detail;
}

// One line on standard output per state and notice, for whoever started the viewer.
void Print(const QString& line) {
    std::printf("vncviewer: %s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

} // namespace

ViewerWindow::ViewerWindow(const ViewerOptions& options, VncConnection& connection)
    : options_(options)
    , connection_(connection)
    , viewOnly_(options.viewOnly)
    , clipboardShared_(!options.disableClipboard)
    , surface_(connection.Frame(), this) {
    setWindowFlag(Qt::FramelessWindowHint, options_.noBorder);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    resize(800, 600);
    connection_.SetViewOnly(viewOnly_);

    revealTimer_.setSingleShot(true);
    connect(&revealTimer_, &QTimer::timeout, this, &ViewerWindow::Reveal);
    noticeTimer_.setSingleShot(true);
    connect(&noticeTimer_, &QTimer::timeout, this, [this] {
        notice_.clear();
        PlaceSurface();
        update();
    });
    // Queued: the surface fails while painting, and hiding it belongs outside its paint event.
    connect(
        &surface_, &PictureSurface::Failed, this,
        [this] {
            PlaceSurface();
            update();
        },
        Qt::QueuedConnection);
    connect(&connection_, &VncConnection::StateChanged, this, &ViewerWindow::OnStateChanged);
    connect(&connection_, &VncConnection::PictureResized, this, &ViewerWindow::OnPictureResized);
    connect(&connection_, &VncConnection::FrameChanged, this, &ViewerWindow::OnFrameChanged);
    connect(&connection_, &VncConnection::ClipboardReceived, this,
            &ViewerWindow::OnClipboardReceived);
    connect(&connection_, &VncConnection::CursorShapeChanged, this, &ViewerWindow::OnCursorShape);
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
            &ViewerWindow::OnLocalClipboardChanged);
    if (!options_.infoMessage.isEmpty()) {
        ShowNotice(options_.infoMessage);
    }
}

void ViewerWindow::SetViewOnly(bool viewOnly) {
    if (viewOnly) {
        ReleaseKeys();
    }
    viewOnly_ = viewOnly;
    connection_.SetViewOnly(viewOnly);
}

void ViewerWindow::SetClipboardShared(bool shared) {
    clipboardShared_ = shared;
}

void ViewerWindow::SetSmooth(bool smooth) {
    smooth_ = smooth;
    update();
}

void ViewerWindow::ShowNotice(const QString& text) {
    notice_ = text;
    Print(text);
    noticeTimer_.start(NoticeMs);
    PlaceSurface();
    update();
}

void ViewerWindow::ShowWhenReady() {
    revealTimer_.start(RevealMs);
}

void ViewerWindow::Reveal() {
    if (!std::exchange(revealed_, true)) {
        revealTimer_.stop();
        Q_EMIT Revealing();
        show();
    }
}

void ViewerWindow::OnStateChanged(VncConnection::State state, const QString& detail) {
    state_ = state;
    if (state != VncConnection::State::Connecting && state != VncConnection::State::Connected) {
        Reveal();
    }
    status_ = StatusText(state, detail);
    const bool connected = state == VncConnection::State::Connected;
    setWindowTitle(connected && !detail.isEmpty() ? detail : status_);
    Print(connected ? QStringLiteral("Connected to %1").arg(detail) : status_);
    if (!connected) {
        ReleaseKeys();
    }
    PlaceSurface();
    update();
}

void ViewerWindow::OnPictureResized(QSize size) {
    // Which part of the new picture to show is for ShowArea, which follows at once; the surface
    // is placed anew here because the picture now lives in new memory.
    // A window of its own opens at the picture's size. The manager asks for a bare window and
    // sizes it itself: resizing that one would only make it jump.
    if (!sizedToPicture_ && !options_.noBorder) {
        sizedToPicture_ = true;
        const QSize room = screen() != nullptr ? screen()->availableSize() * 9 / 10 : size;
        resize(size.boundedTo(room));
    }
    PlaceSurface();
    update();
}

void ViewerWindow::ShowArea(const QRect& area) {
    const QRect shown = area.intersected(QRect(QPoint(0, 0), connection_.Frame().Size()));
    if (shown.isEmpty() || shown == visible_) {
        return;
    }
    SetShownArea(shown);
    PlaceSurface();
    update();
}

void ViewerWindow::SetShownArea(const QRect& area) {
    const QRect before = std::exchange(visible_, area);
    if (options_.noBorder && isVisible() && !before.isEmpty() && !area.isEmpty() &&
        ViewerProtocol::AspectRatio(before.size()) != ViewerProtocol::AspectRatio(area.size())) {
        resize(width(), std::max(1, width() * area.height() / area.width()));
    }
}

void ViewerWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    PlaceSurface();
}

void ViewerWindow::PlaceSurface() {
    const bool direct =
        Connected() && notice_.isEmpty() && !visible_.isEmpty() && !Scaled() && surface_.Prepare();
    if (direct) {
        surface_.SetOrigin(visible_.topLeft());
        surface_.setGeometry(Target().toRect());
    }
    surface_.setVisible(direct);
}

void ViewerWindow::OnFrameChanged() {
    Reveal();
    const QRect changes = connection_.TakeFrameChanges().intersected(visible_);
    if (changes.isEmpty()) {
        return;
    }
    if (surface_.isVisible()) {
        surface_.update(changes.translated(-visible_.topLeft()));
        return;
    }
    // Smooth scaling blends a pixel into its neighbours.
    const int margin = Scaled() ? 2 : 0;
    update(ToWindow(changes).toAlignedRect().adjusted(-margin, -margin, margin, margin));
}

QRectF ViewerWindow::Target() const {
    if (visible_.isEmpty()) {
        return QRectF(rect());
    }
    QSizeF size = QSizeF(visible_.size()).scaled(QSizeF(this->size()), Qt::KeepAspectRatio);
    // On whole pixels, a picture at its own size is a plain copy instead of a resampling.
    return QRectF(QPointF(std::floor((width() - size.width()) / 2),
                          std::floor((height() - size.height()) / 2)),
                  size);
}

bool ViewerWindow::Scaled() const {
    return Target().size() != QSizeF(visible_.size());
}

QRectF ViewerWindow::ToWindow(const QRect& area) const {
    const QRectF target = Target();
    const double scaleX = target.width() / visible_.width();
    const double scaleY = target.height() / visible_.height();
    return QRectF(target.left() + (area.left() - visible_.left()) * scaleX,
                  target.top() + (area.top() - visible_.top()) * scaleY, area.width() * scaleX,
                  area.height() * scaleY);
}

QRect ViewerWindow::ToPicture(const QRect& area) const {
    const QRectF target = Target();
    const double scaleX = visible_.width() / target.width();
    const double scaleY = visible_.height() / target.height();
    const QRectF mapped(visible_.left() + (area.left() - target.left()) * scaleX,
                        visible_.top() + (area.top() - target.top()) * scaleY,
                        area.width() * scaleX, area.height() * scaleY);
    // Smooth scaling reads a pixel's neighbours too.
    const int margin = Scaled() ? 1 : 0;
    return mapped.toAlignedRect().adjusted(-margin, -margin, margin, margin).intersected(visible_);
}

QPoint ViewerWindow::ToRemote(QPointF position) const {
    const QRectF target = Target();
    if (target.isEmpty() || visible_.isEmpty()) {
        return {};
    }
    const double x = (position.x() - target.left()) * visible_.width() / target.width();
    const double y = (position.y() - target.top()) * visible_.height() / target.height();
    return QPoint(visible_.left() + std::clamp(static_cast<int>(x), 0, visible_.width() - 1),
                  visible_.top() + std::clamp(static_cast<int>(y), 0, visible_.height() - 1));
}

void ViewerWindow::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // Only what the event exposes is drawn, and black only beside the picture, which covers the
    // rest.
    QRegion black = event->region();
    const QRectF target = Target();
    if (!visible_.isEmpty()) {
        black -= QRect(QPoint(static_cast<int>(std::ceil(target.left())),
                              static_cast<int>(std::ceil(target.top()))),
                       QPoint(static_cast<int>(std::floor(target.right())) - 1,
                              static_cast<int>(std::floor(target.bottom())) - 1));
    }
    for (const QRect& band : black) {
        painter.fillRect(band, Qt::black);
    }
    if (!visible_.isEmpty() && !surface_.isVisible()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth_ && Scaled());
        for (const QRect& exposed : event->region()) {
            const QRect source = ToPicture(exposed);
            if (!source.isEmpty()) {
                connection_.Frame().Draw(painter, ToWindow(source), source);
            }
        }
    }
    const auto box = [&painter, this](const QString& text, Qt::Alignment alignment) {
        QRect area = painter.fontMetrics().boundingRect(rect().adjusted(24, 24, -24, -24),
                                                        Qt::TextWordWrap | alignment, text);
        area.adjust(-12, -8, 12, 8);
        painter.fillRect(area, QColor(0, 0, 0, 190));
        painter.setPen(Qt::white);
        painter.drawText(area, Qt::TextWordWrap | Qt::AlignCenter, text);
    };
    if (state_ != VncConnection::State::Connected) {
        box(status_, Qt::AlignCenter);
    }
    if (!notice_.isEmpty()) {
        box(notice_, Qt::AlignHCenter | Qt::AlignTop);
    }
}

void ViewerWindow::keyPressEvent(QKeyEvent* event) {
    if (viewOnly_ || !Connected()) {
        return;
    }
    const quint32 keysym =
        KeyMapper::Keysym(event->key(), event->text(), event->nativeVirtualKey());
    if (keysym == 0) {
        return;
    }
    // A held key repeats as further presses, as on a local keyboard.
    pressed_.insert(event->nativeScanCode(), keysym);
    connection_.SendKey(keysym, true);
}

void ViewerWindow::keyReleaseEvent(QKeyEvent* event) {
    if (event->isAutoRepeat()) {
        return;
    }
    const auto found = pressed_.constFind(event->nativeScanCode());
    if (found == pressed_.constEnd()) {
        return;
    }
    connection_.SendKey(found.value(), false);
    pressed_.erase(found);
}

void ViewerWindow::ReleaseKeys() {
    for (const quint32 keysym : std::as_const(pressed_)) {
        connection_.SendKey(keysym, false);
    }
    pressed_.clear();
}

void ViewerWindow::focusOutEvent(QFocusEvent* event) {
    ReleaseKeys();
    QWidget::focusOutEvent(event);
}

bool ViewerWindow::focusNextPrevChild(bool) {
    // Tab belongs to the remote desktop.
    return false;
}

void ViewerWindow::SendPointer(QPointF position, Qt::MouseButtons buttons, int extraButtons) {
    if (viewOnly_ || !Connected()) {
        return;
    }
    connection_.SendPointer(ToRemote(position), RemoteButtons(buttons) | extraButtons);
}

void ViewerWindow::mousePressEvent(QMouseEvent* event) {
    Q_EMIT Clicked();
    SendPointer(event->position(), event->buttons());
}

void ViewerWindow::mouseReleaseEvent(QMouseEvent* event) {
    SendPointer(event->position(), event->buttons());
}

void ViewerWindow::mouseMoveEvent(QMouseEvent* event) {
    SendPointer(event->position(), event->buttons());
}

void ViewerWindow::wheelEvent(QWheelEvent* event) {
    const QPoint angle = event->angleDelta();
    const bool vertical = std::abs(angle.y()) >= std::abs(angle.x());
    wheelAngle_ += vertical ? angle.y() : angle.x();
    // Each full step of the wheel is one press and release of its button.
    while (std::abs(wheelAngle_) >= WheelStep) {
        const bool positive = wheelAngle_ > 0;
        const int button =
            vertical ? (positive ? WheelUp : WheelDown) : (positive ? WheelLeft : WheelRight);
        SendPointer(event->position(), event->buttons(), button);
        SendPointer(event->position(), event->buttons());
        wheelAngle_ -= positive ? WheelStep : -WheelStep;
    }
}

void ViewerWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    // The close request ends the viewer, also while one of its dialogs is open.
    QCoreApplication::quit();
}

void ViewerWindow::OnClipboardReceived(const QString& text) {
    if (!clipboardShared_) {
        return;
    }
    lastFromServer_ = text;
    QGuiApplication::clipboard()->setText(text);
}

void ViewerWindow::OnLocalClipboardChanged() {
    const QString text = QGuiApplication::clipboard()->text();
    // What came from the server goes no further than the local clipboard.
    if (!clipboardShared_ || viewOnly_ || text.isEmpty() || text == lastFromServer_) {
        return;
    }
    connection_.SendClipboard(text);
}

void ViewerWindow::OnCursorShape(const QImage& shape, QPoint hotSpot) {
    if (options_.cursor != ViewerOptions::Cursor::RemoteShape) {
        return;
    }
    setCursor(QCursor(QPixmap::fromImage(shape), hotSpot.x(), hotSpot.y()));
}
