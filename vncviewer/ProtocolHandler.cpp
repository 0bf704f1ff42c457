#include "ProtocolHandler.h"

#include "KeyMapper.h"
#include "SnapshotWriter.h"
#include "ViewerWindow.h"
#include "VncConnection.h"
#include "X11Bridge.h"

#include <QDateTime>
#include <QStandardPaths>

ProtocolHandler::ProtocolHandler(ViewerWindow& window, VncConnection& connection, X11Bridge& bridge,
                                 const QString& session)
    : window_(window)
    , connection_(connection)
    , bridge_(bridge)
    , session_(session) {
    connect(&bridge_, &X11Bridge::MessageReceived, this, &ProtocolHandler::OnMessage);
    connect(&connection_, &VncConnection::PictureResized, this, &ProtocolHandler::OnPictureResized);
    connect(&connection_, &VncConnection::ScreensChanged, this, &ProtocolHandler::OnScreensChanged);
}

void ProtocolHandler::OnMessage(const ViewerProtocol::Message& message) {
    if (const auto* announcement = std::get_if<ViewerProtocol::Announcement>(&message)) {
        host_ = announcement->host;
        Report(true);
    } else if (const auto* choice = std::get_if<ViewerProtocol::ScreenSelection>(&message)) {
        chosen_ = choice->index;
        ShowChosenScreen();
    } else if (const auto* command = std::get_if<ViewerProtocol::Command>(&message)) {
        OnCommand(*command);
    }
}

void ProtocolHandler::OnPictureResized(QSize size) {
    picture_ = size;
    ShowChosenScreen();
}

void ProtocolHandler::OnScreensChanged(const QList<QRect>& screens) {
    screens_ = screens;
    ShowChosenScreen();
}

QRect ProtocolHandler::ChosenArea() const {
    const QRect whole(QPoint(0, 0), picture_);
    if (chosen_ >= 0 && chosen_ < screens_.size()) {
        // A layout that names a screen outside the picture is the server's fault, not a reason
        // to show nothing.
        const QRect screen = screens_[chosen_].intersected(whole);
        if (!screen.isEmpty()) {
            return screen;
        }
    }
    return whole;
}

void ProtocolHandler::ShowChosenScreen() {
    window_.ShowArea(ChosenArea());
    Report(false);
}

void ProtocolHandler::Report(bool force) {
    // Before the first picture there is nothing to tell; the report follows once it arrives.
    if (host_ == 0 || picture_.isEmpty()) {
        return;
    }
    const qint32 ratio = ViewerProtocol::AspectRatio(ChosenArea().size());
    const auto screens = static_cast<qint32>(std::max<qsizetype>(screens_.size(), 1));
    if (force || sentRatio_ != ratio) {
        bridge_.SendReport(host_, ViewerProtocol::RatioReport, ratio);
        sentRatio_ = ratio;
    }
    if (force || sentScreens_ != screens) {
        bridge_.SendReport(host_, ViewerProtocol::ScreenCountReport, screens);
        sentScreens_ = screens;
    }
}

void ProtocolHandler::OnCommand(ViewerProtocol::Command command) {
    switch (command) {
    case ViewerProtocol::Command::CtrlAltDel:
        SendCtrlAltDel();
        return;
    case ViewerProtocol::Command::Settings:
        window_.ShowNotice(QStringLiteral("Settings are not available."));
        return;
    case ViewerProtocol::Command::Chat:
        OpenChat();
        return;
    case ViewerProtocol::Command::FileTransfer:
        OpenFileTransfer();
        return;
    case ViewerProtocol::Command::Snapshot:
        TakeSnapshot();
        return;
    }
}

void ProtocolHandler::SendCtrlAltDel() {
    if (window_.ViewOnly()) {
        return;
    }
    for (const quint32 keysym : {KeyMapper::ControlL, KeyMapper::AltL, KeyMapper::Delete}) {
        connection_.SendKey(keysym, true);
    }
    for (const quint32 keysym : {KeyMapper::Delete, KeyMapper::AltL, KeyMapper::ControlL}) {
        connection_.SendKey(keysym, false);
    }
}

bool ProtocolHandler::Offered(bool offered, const QString& feature, const QString& what) {
    if (!window_.Connected()) {
        window_.ShowNotice(QStringLiteral("%1 needs a connection to the server.").arg(feature));
        return false;
    }
    if (!offered) {
        window_.ShowNotice(QStringLiteral("This server offers no %1.").arg(what));
        return false;
    }
    return true;
}

void ProtocolHandler::OpenChat() {
    if (Offered(connection_.SupportsChat(), QStringLiteral("Chat"), QStringLiteral("text chat"))) {
        window_.ShowNotice(QStringLiteral("Chat is not available."));
    }
}

void ProtocolHandler::OpenFileTransfer() {
    if (Offered(connection_.SupportsFileTransfer(), QStringLiteral("File transfer"),
                QStringLiteral("file transfer"))) {
        window_.ShowNotice(QStringLiteral("File transfer is not available."));
    }
}

void ProtocolHandler::TakeSnapshot() {
    const QSize size = connection_.Frame().Size();
    if (!window_.Connected() || size.isEmpty()) {
        window_.ShowNotice(QStringLiteral("No remote picture to save yet."));
        return;
    }
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    const QString path = SnapshotWriter::Save(connection_.Frame().Copy(QRect(QPoint(0, 0), size)),
                                              folder, session_, QDateTime::currentDateTime());
    window_.ShowNotice(path.isEmpty()
                           ? QStringLiteral("The snapshot could not be saved in %1.").arg(folder)
                           : QStringLiteral("Snapshot saved to %1").arg(path));
}
