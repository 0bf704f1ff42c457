#pragma once

#include "ViewerProtocol.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <optional>

class ChatWindow;
class SettingsDialog;
class VncConnection;
class ViewerWindow;
class X11Bridge;

// Acts on the manager's messages: answers the host panel's announcements with the picture's
// aspect ratio and screen count (and reports them again when they change), and carries out the
// toolbar's commands. UI thread only; the window, connection and bridge outlive it.
class ProtocolHandler : public QObject {
    Q_OBJECT
public:
    // session names the snapshots.
    ProtocolHandler(ViewerWindow& window, VncConnection& connection, X11Bridge& bridge,
                    const QString& session);

private:
    void OnMessage(const ViewerProtocol::Message& message);
    void OnPictureResized(QSize size);
    void OnCommand(ViewerProtocol::Command command);
    // Sends the values that differ from the last ones sent, or all of them when forced.
    void Report(bool force);
    void SendCtrlAltDel();
    void OpenChat();
    void TakeSnapshot();

    ViewerWindow& window_;
    VncConnection& connection_;
    X11Bridge& bridge_;
    const QString session_;
    quint32 host_ = 0;
    QSize picture_;
    std::optional<qint32> sentRatio_;
    std::optional<qint32> sentScreens_;
    QPointer<SettingsDialog> settings_;
    QPointer<ChatWindow> chat_;
};
