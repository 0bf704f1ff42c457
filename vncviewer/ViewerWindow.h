#pragma once

#include "KeyRouting.h"
#include "PictureSurface.h"
#include "ViewerOptions.h"
#include "ViewerProtocol.h"
#include "VncConnection.h"

#include <QHash>
#include <QObject>
#include <QRectF>
#include <QTimer>
#include <memory>

class QSocketNotifier;
class SelectionClipboard;
struct _XDisplay;
union _XEvent;
struct _XftFont;
struct _XftDraw;
struct xcb_connection_t;

// The viewer's one top-level window: the remote picture scaled smoothly to fit, keeping its
// aspect ratio, the user's input going to the server, the clipboard shared both ways, and the
// connection's state shown inside it (inside a manager's tab it is all the user sees).
//
// An X window on an X connection of its own, drawn with core requests, MIT-SHM and XRender, and
// read from Qt's event loop. UI thread only. The connection outlives the window. When the X
// display cannot be opened, WindowId() is 0 and every call does nothing.
class ViewerWindow : public QObject {
    Q_OBJECT
public:
    ViewerWindow(const ViewerOptions& options, VncConnection& connection);
    ~ViewerWindow() override;
    ViewerWindow(const ViewerWindow&) = delete;

    // The words the window shows for a state of the connection, and the manager shows too.
    static QString StatusText(VncConnection::State state, const QString& detail);
    ViewerWindow& operator=(const ViewerWindow&) = delete;

    bool ViewOnly() const { return viewOnly_; }
    void SetViewOnly(bool viewOnly);
    bool ClipboardShared() const { return clipboardShared_; }
    void SetClipboardShared(bool shared);
    bool Smooth() const { return smooth_; }
    void SetSmooth(bool smooth);

    // Where the keys the user presses go; the manager's shortcuts and the host key are handed to
    // the manager through ManagerKeyPressed.
    KeyRouting& Keys() { return keys_; }
    // While on, the window holds an X keyboard grab whenever it has the focus, so that every key
    // (Alt+Tab, Super, Ctrl+Alt+F-keys) reaches the remote; the grab ends the moment the focus
    // leaves, and with the host key.
    void SetKeyboardGrab(bool grab);
    bool KeyboardGrabbed() const { return grabbing_; }

    // Shows the window once the first picture is complete or the connection has failed, and
    // after a short while at the latest: a manager that finds the window then learns at once
    // what the server named, its remote screens among it.
    void ShowWhenReady();

    // Shows only this part of the remote picture; called again after each resize of it.
    void ShowArea(const QRect& area);

    // Shows a short message over the picture for a few seconds, and prints it.
    void ShowNotice(const QString& text);

    bool Connected() const { return state_ == VncConnection::State::Connected; }
    QSize Size() const { return size_; }

    // The X window, for windows of other programs to stand above it.
    quint32 WindowId() const { return window_; }
    // The window's X connection, for requests about the window; null when there is none.
    xcb_connection_t* XcbConnection() const;

Q_SIGNALS:
    // The user clicked into the window: it should take the keyboard focus.
    void Clicked();
    // ShowWhenReady is about to show the window.
    void Revealing();
    // The user pressed a key that is the manager's (a ViewerMessage::ManagerKey); the remote did
    // not get it.
    void ManagerKeyPressed(int key);
    // The window got a new size.
    void Resized(QSize size);
    // The part of the remote picture shown has a new size.
    void ShownAreaResized(QSize size);
    // A format-32 client message reached the window, other than the window manager's.
    void ClientMessageReceived(const ViewerProtocol::ClientMessage& message);

private:
    void OnStateChanged(VncConnection::State state, const QString& detail);
    void OnPictureResized(QSize size);
    void OnFrameChanged();
    void OnClipboardReceived(const QString& text);
    void OnLocalClipboardChanged(const QString& text);
    void OnCursorShape(const VncConnection::PointerShape& shape);
    void Reveal();
    // Inside a manager's tab a new shape changes the window's height, which makes the manager
    // fit the window to the shape reported.
    void SetShownArea(const QRect& area);
    void Resize(QSize size);
    void SetTitle(const QString& title);

    // Reads what the X connection has received; Xlib may have queued events while waiting for a
    // reply, which wake no socket notifier, so this also runs before the event loop sleeps.
    void ProcessEvents();
    void HandleEvent(_XEvent& event);
    void OnKey(const _XEvent& event);
    void OnButton(const _XEvent& event);

    // Where the picture goes in the window.
    QRectF Target() const;
    // The window's pixels that the picture covers.
    QRect TargetPixels() const;
    bool Scaled() const;
    QRectF ToWindow(const QRect& area) const;
    QPoint ToRemote(QPoint position) const;

    // Draws area of the window; over the status and notice boxes the whole window is drawn
    // again, so that no translucent box is drawn twice over itself.
    void Paint(const QRect& area);
    void PaintAll();
    // Draws the picture, and black beside it, into target, a drawable of the window's size.
    void DrawPicture(unsigned long target, unsigned long targetPicture, const QRect& area);
    void DrawScaled(unsigned long targetPicture, const QRect& area);
    void DrawBoxes();
    void DrawBox(const QString& text, bool top);
    void ReleaseBack();
    void ReleasePixmap();

    void SendPointer(QPoint position, int buttons);
    void ReleaseKeys();
    void GrabKeyboard();
    void UngrabKeyboard();

    const ViewerOptions options_;
    VncConnection& connection_;
    VncConnection::State state_ = VncConnection::State::Connecting;
    QString status_;
    QRect visible_;
    bool viewOnly_;
    bool clipboardShared_;
    bool smooth_ = true;
    bool sizedToPicture_ = false;
    QString lastFromServer_;
    KeyRouting keys_;
    bool grabbing_ = false;
    // Keysyms sent down, by the key's code, so that each release matches its press.
    QHash<quint32, quint32> pressed_;
    QString notice_;
    QTimer noticeTimer_;
    QTimer revealTimer_;
    bool revealed_ = false;
    bool processing_ = false;

    _XDisplay* display_ = nullptr;
    quint32 window_ = 0;
    QSize size_{800, 600};
    // What the exposures of a series have uncovered so far.
    QRect exposed_;
    struct X;
    std::unique_ptr<X> x_;
    std::unique_ptr<PictureSurface> surface_;
    std::unique_ptr<SelectionClipboard> clipboard_;
    QSocketNotifier* notifier_ = nullptr;
    // The picture as the server holds it for scaling, and what of it is older than the frame.
    unsigned long pixmap_ = 0;
    unsigned long pixmapPicture_ = 0;
    QRect pixmapStale_;
    // The window's contents drawn under the boxes before they are shown.
    unsigned long back_ = 0;
    unsigned long backPicture_ = 0;
    _XftDraw* backDraw_ = nullptr;
    _XftFont* font_ = nullptr;
    unsigned long cursor_ = 0;
};
