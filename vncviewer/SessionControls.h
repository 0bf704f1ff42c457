#pragma once

#include "DialogMessage.h"
#include "ViewerProtocol.h"

#include <QObject>
#include <QSize>
#include <QTimer>

class VncConnection;
class ViewerWindow;
class X11Bridge;

// The keyboard and the screen of an embedded session (docs/viewer-protocol.md): acts on the
// manager's keyboard grab, keys to send, host key and scaling, and tells the manager of the keys
// that are its own, of the size of the picture shown and of a server that will not resize.
//
// "Resize remote" asks the server for the window's size once that size has settled, and again
// whenever it changes; a server that refuses is reported once and the viewer fits the picture
// again. UI thread only; the window, connection and bridge outlive it.
class SessionControls : public QObject {
    Q_OBJECT
public:
    SessionControls(ViewerWindow& window, VncConnection& connection, X11Bridge& bridge);

    // Tells the manager of the quality the user chose, for it to keep with the session.
    void ReportPicture(const DialogMessage::Picture& picture);

    // How long the window's size stays the same before the server is asked for it.
    static constexpr int SettleMs = 250;

private:
    void OnMessage(const ViewerProtocol::Message& message);
    void OnControl(const ViewerProtocol::SessionControl& control);
    void OnManagerKey(int key);
    void ReportShownSize();
    void OnResized();
    void OnResizeRefused();

    ViewerWindow& window_;
    VncConnection& connection_;
    X11Bridge& bridge_;
    quint32 host_ = 0;
    QSize shown_;
    qint32 scaling_ = 0;
    QTimer settle_;
};
