#pragma once

#include "DialogProgram.h"
#include "ViewerProtocol.h"

#include <QList>
#include <QObject>
#include <QRect>
#include <QSize>
#include <memory>
#include <optional>

class FileTransferSession;
class VncConnection;
class ViewerWindow;
class X11Bridge;

// Acts on the manager's messages: answers the host panel's announcements with the shown picture's
// aspect ratio and the number of remote screens (and reports them again when they change), shows
// the remote screen the manager chooses, and carries out the toolbar's commands. The dialogs run
// in the viewer's dialog program, one run for each dialog open. UI thread only; the window,
// connection and bridge outlive it.
class ProtocolHandler : public QObject {
    Q_OBJECT
public:
    // session names the snapshots.
    ProtocolHandler(ViewerWindow& window, VncConnection& connection, X11Bridge& bridge,
                    const QString& session);
    ~ProtocolHandler() override;

    // The picture's quality that the settings dialog starts from, as the command line gave it.
    void SetPicture(const DialogMessage::Picture& picture) { quality_ = picture; }

Q_SIGNALS:
    // The user chose another picture quality in the settings dialog; it applies already.
    void PictureChanged(const DialogMessage::Picture& picture);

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
    // Brings the dialog forward, starting its program with opening when it does not run; false
    // when it cannot be started, which the window says.
    bool Present(DialogProgram& dialog, const DialogMessage::Message& opening);
    // Starts the program when it does not run; false when it cannot be started.
    bool Run(DialogProgram& dialog, const DialogMessage::Message& opening);
    void OnSettingsMessage(const DialogMessage::Message& message);
    void OpenChat();
    void OnChatReceived(const QString& text);
    void OnChatMessage(const DialogMessage::Message& message);
    void OpenFileTransfer();
    void OnFileTransferMessage(const DialogMessage::Message& message);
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
    DialogMessage::Picture quality_;
    DialogProgram settings_;
    DialogProgram chat_;
    // The conversation that the file-transfer dialog drives; it lives as long as the dialog.
    std::unique_ptr<FileTransferSession> transfer_;
    DialogProgram fileTransfer_;
};
