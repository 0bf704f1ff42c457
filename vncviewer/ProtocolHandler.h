#pragma once

#include "ViewerProtocol.h"

#include <QList>
#include <QObject>
#include <QRect>
#include <QSize>
#include <optional>

class VncConnection;
class ViewerWindow;
class X11Bridge;

// Acts on the manager's messages: answers the host panel's announcements with the shown picture's
// aspect ratio and the number of remote screens (and reports them again when they change), shows
// the remote screen the manager chooses, and carries out the toolbar's commands. UI thread only;
// the window, connection and bridge outlive it.
class ProtocolHandler : public QObject {
    Q_OBJECT
public:
    // session names the snapshots.
    ProtocolHandler(ViewerWindow& window, VncConnection& connection, X11Bridge& bridge,
                    const QString& session);

private:
    void OnMessage(const ViewerProtocol::Message& message);
    void OnPictureResized(QSize size);
    void OnScreensChanged(const QList<QRect>& screens);
    // Shows the chosen screen, or the whole picture when there is no such screen, and reports
    // what changed.
    void ShowChosenScreen();
    QRect ChosenArea() const;
    void OnCommand(ViewerProtocol::Command command);
    // Sends the values that differ from the last ones sent, or all of them when forced.
    void Report(bool force);
    void SendCtrlAltDel();
    // Whether the server offers a feature now; when not, the window says why.
    bool Offered(bool offered, const QString& feature, const QString& what);
    void OpenChat();
    void OpenFileTransfer();
    void TakeSnapshot();

    ViewerWindow& window_;
    VncConnection& connection_;
    X11Bridge& bridge_;
    const QString session_;
    quint32 host_ = 0;
    QSize picture_;
    QList<QRect> screens_;
    // Counted from 0; -1 until the manager chooses one, showing every screen.
    int chosen_ = -1;
    std::optional<qint32> sentRatio_;
    std::optional<qint32> sentScreens_;
};
