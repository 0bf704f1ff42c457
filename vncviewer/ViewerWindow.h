#pragma once

#include "PictureSurface.h"
#include "ViewerOptions.h"
#include "VncConnection.h"

#include <QElapsedTimer>
#include <QHash>
#include <QTimer>
#include <QWidget>

// The viewer's one top-level window: the remote picture scaled smoothly to fit, keeping its
// aspect ratio, the user's input going to the server, the clipboard shared both ways, and the
// connection's state shown inside it (inside a manager's tab it is all the user sees).
//
// UI thread only. The connection outlives the window.
class ViewerWindow : public QWidget {
    Q_OBJECT
public:
    ViewerWindow(const ViewerOptions& options, VncConnection& connection);

    bool ViewOnly() const { return viewOnly_; }
    void SetViewOnly(bool viewOnly);
    bool ClipboardShared() const { return clipboardShared_; }
    void SetClipboardShared(bool shared);
    bool Smooth() const { return smooth_; }
    void SetSmooth(bool smooth);

    // Shows the window once the first picture is complete or the connection has failed, and
    // after a short while at the latest: a manager that finds the window then learns at once
    // what the server named, its remote screens among it.
    void ShowWhenReady();

    // Shows only this part of the remote picture; called again after each resize of it.
    void ShowArea(const QRect& area);

    // Shows a short message over the picture for a few seconds, and prints it.
    void ShowNotice(const QString& text);

    bool Connected() const { return state_ == VncConnection::State::Connected; }

Q_SIGNALS:
    // The user clicked into the window: it should take the keyboard focus.
    void Clicked();
    // ShowWhenReady is about to show the window.
    void Revealing();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void OnStateChanged(VncConnection::State state, const QString& detail);
    void OnPictureResized(QSize size);
    void OnFrameChanged();
    void OnClipboardReceived(const QString& text);
    void OnLocalClipboardChanged();
    void OnCursorShape(const QImage& shape, QPoint hotSpot);
    void Reveal();
    // Inside a manager's tab a new shape changes the window's height, which makes the manager
    // fit the window to the shape reported.
    void SetShownArea(const QRect& area);
    // Where the picture goes in the window.
    QRectF Target() const;
    bool Scaled() const;
    // Shows the picture through surface_ when nothing needs drawing over it or scaling it.
    void PlaceSurface();
    // Maps between picture and window coordinates; ToPicture gives all that a window area shows.
    QRectF ToWindow(const QRect& area) const;
    QRect ToPicture(const QRect& area) const;
    QPoint ToRemote(QPointF position) const;
    void SendPointer(QPointF position, Qt::MouseButtons buttons, int extraButtons = 0);
    void ReleaseKeys();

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
    // Keysyms sent down, by the key's scan code, so that each release matches its press.
    QHash<quint32, quint32> pressed_;
    int wheelAngle_ = 0;
    QString notice_;
    QTimer noticeTimer_;
    QTimer revealTimer_;
    bool revealed_ = false;
    PictureSurface surface_;
};
