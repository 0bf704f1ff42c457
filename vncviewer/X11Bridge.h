#pragma once

#include "ViewerProtocol.h"

#include <QObject>

class ViewerWindow;
struct xcb_connection_t;

// The viewer window's side of the X11 protocol with the manager: its class, the client messages
// it receives and the reports it sends, and taking the keyboard focus.
//
// UI thread only; it uses the window's X connection. Without one every call does nothing and no
// message arrives. A host window that has gone is a normal event: reports to it are dropped
// without a word.
class X11Bridge : public QObject {
    Q_OBJECT
public:
    explicit X11Bridge(ViewerWindow& window);

    // Sets WM_CLASS to className in both its parts; call before the window is first shown.
    void SetClass(const QString& className);
    // Makes the window a child of host, another client's window; call before the window is
    // first shown, so that it never shows as a window of its own. False when host does not exist.
    bool EmbedInto(quint32 host);
    // A copy-data report to the manager's host panel.
    void SendReport(quint32 host, qint32 kind, qint32 payload);
    // Gives the viewer window the keyboard focus, reverting to its parent.
    void TakeFocus();
    // The top-level window the viewer's window shows in, which its dialogs are kept above: its
    // own, or the manager's window it is embedded in; 0 when there is none.
    quint32 TopLevelWindow() const;

Q_SIGNALS:
    void MessageReceived(const ViewerProtocol::Message& message);

private:
    void OnClientMessage(const ViewerProtocol::ClientMessage& message);

    xcb_connection_t* connection_ = nullptr;
    quint32 window_ = 0;
    quint32 copyDataAtom_ = 0;
    quint32 sysCommandAtom_ = 0;
};
