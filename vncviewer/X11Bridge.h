#pragma once

#include "ViewerProtocol.h"

#include <QAbstractNativeEventFilter>
#include <QObject>

class QWidget;
struct xcb_connection_t;

// The viewer window's side of the X11 protocol with the manager: its class, the client messages
// it receives and the reports it sends, and taking the keyboard focus.
//
// UI thread only; it uses Qt's own X connection. Under any other platform than xcb every call
// does nothing and no message arrives. A host window that has gone is a normal event: reports to
// it are dropped without a word.
class X11Bridge : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // Creates window's native window when it has none yet.
    explicit X11Bridge(QWidget& window);
    ~X11Bridge() override;
    X11Bridge(const X11Bridge&) = delete;
    X11Bridge& operator=(const X11Bridge&) = delete;

    // Sets WM_CLASS to className in both its parts; call before the window is first shown.
    void SetClass(const QString& className);
    // Makes the window a child of host, another client's window; call before the window is
    // first shown, so that it never shows as a window of its own. False when host does not exist.
    bool EmbedInto(quint32 host);
    // A copy-data report to the manager's host panel.
    void SendReport(quint32 host, qint32 kind, qint32 payload);
    // Gives the viewer window the keyboard focus, reverting to its parent.
    void TakeFocus();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

Q_SIGNALS:
    void MessageReceived(const ViewerProtocol::Message& message);

private:
    xcb_connection_t* connection_ = nullptr;
    quint32 window_ = 0;
    quint32 copyDataAtom_ = 0;
    quint32 sysCommandAtom_ = 0;
};
