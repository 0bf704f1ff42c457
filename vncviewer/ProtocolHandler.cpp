#include "ProtocolHandler.h"

#include "Encodings.h"
#include "FileTransferSession.h"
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
    connect(&connection_, &VncConnection::ChatReceived, this, &ProtocolHandler::OnChatReceived);
    connect(&settings_, &DialogProgram::Received, this, &ProtocolHandler::OnSettingsMessage);
    connect(&chat_, &DialogProgram::Received, this, &ProtocolHandler::OnChatMessage);
    // However the chat ends, closed by either side or its program gone, the server is told.
    connect(&chat_, &DialogProgram::Ended, &connection_, &VncConnection::CloseChat);
    connect(&connection_, &VncConnection::ChatClosed, this,
            [this] { chat_.Send(DialogMessage::Close{}); });
    connect(&fileTransfer_, &DialogProgram::Received, this,
            &ProtocolHandler::OnFileTransferMessage);
    // Closing the dialog stops a transfer still running.
    connect(&fileTransfer_, &DialogProgram::Ended, this, [this] { transfer_.reset(); });
}

ProtocolHandler::~ProtocolHandler() = default;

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
        Present(settings_,
                DialogMessage::OpenSettings{window_.ViewOnly(), window_.ClipboardShared(),
                                            window_.Smooth(), quality_});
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

bool ProtocolHandler::Present(DialogProgram& dialog, const DialogMessage::Message& opening) {
    if (!Run(dialog, opening)) {
        return false;
    }
    dialog.Send(DialogMessage::Raise{});
    return true;
}

bool ProtocolHandler::Run(DialogProgram& dialog, const DialogMessage::Message& opening) {
    if (dialog.Running()) {
        return true;
    }
    const QString error = dialog.Start(opening, bridge_.TopLevelWindow());
    if (!error.isEmpty()) {
        window_.ShowNotice(error);
        return false;
    }
    return true;
}

void ProtocolHandler::OnSettingsMessage(const DialogMessage::Message& message) {
    if (const auto* picture = std::get_if<DialogMessage::Picture>(&message)) {
        quality_ = *picture;
        connection_.SetPicture(Encodings::For(picture->encoding), picture->jpegQuality,
                               picture->compressLevel);
        Q_EMIT PictureChanged(*picture);
        return;
    }
    const auto* option = std::get_if<DialogMessage::Option>(&message);
    if (option == nullptr) {
        return;
    }
    switch (option->setting) {
    case DialogMessage::Setting::ViewOnly:
        window_.SetViewOnly(option->on);
        return;
    case DialogMessage::Setting::ClipboardShared:
        window_.SetClipboardShared(option->on);
        return;
    case DialogMessage::Setting::Smooth:
        window_.SetSmooth(option->on);
        return;
    }
}

void ProtocolHandler::OpenChat() {
    if (!Offered(connection_.SupportsChat(), QStringLiteral("Chat"), QStringLiteral("text chat"))) {
        return;
    }
    const bool open = chat_.Running();
    if (Present(chat_, DialogMessage::OpenChat{session_}) && !open) {
        connection_.OpenChat();
    }
}

void ProtocolHandler::OnChatReceived(const QString& text) {
    // The remote side may begin a chat: its first words open the window, without taking the
    // keyboard from whatever the user is doing.
    if (Run(chat_, DialogMessage::OpenChat{session_})) {
        chat_.Send(DialogMessage::ChatText{text});
    }
}

void ProtocolHandler::OnChatMessage(const DialogMessage::Message& message) {
    if (const auto* text = std::get_if<DialogMessage::ChatText>(&message)) {
        connection_.SendChat(text->text);
    }
}

void ProtocolHandler::OpenFileTransfer() {
    if (!Offered(connection_.SupportsFileTransfer(), QStringLiteral("File transfer"),
                 QStringLiteral("file transfer"))) {
        return;
    }
    const bool open = fileTransfer_.Running();
    if (!Present(fileTransfer_, DialogMessage::OpenFileTransfer{session_}) || open) {
        return;
    }
    transfer_ = std::make_unique<FileTransferSession>(connection_);
    connect(transfer_.get(), &FileTransferSession::Listed, this,
            [this](const QByteArray& folder, const QList<FileTransferProtocol::Entry>& entries) {
                fileTransfer_.Send(DialogMessage::Listed{folder, entries});
            });
    connect(transfer_.get(), &FileTransferSession::Progress, this,
            [this](qint64 done, qint64 total) {
                fileTransfer_.Send(DialogMessage::Progress{done, total});
            });
    connect(transfer_.get(), &FileTransferSession::Finished, this,
            [this](bool succeeded, const QString& text) {
                fileTransfer_.Send(DialogMessage::Finished{succeeded, text});
            });
}

void ProtocolHandler::OnFileTransferMessage(const DialogMessage::Message& message) {
    if (transfer_ == nullptr) {
        return;
    }
    // A request while another operation runs is refused by the session; the dialog asks for
    // one at a time.
    if (const auto* list = std::get_if<DialogMessage::List>(&message)) {
        transfer_->List(list->folder);
    } else if (const auto* fetch = std::get_if<DialogMessage::Fetch>(&message)) {
        transfer_->Fetch(fetch->remotePath, fetch->localFolder);
    } else if (const auto* send = std::get_if<DialogMessage::Send>(&message)) {
        transfer_->Send(send->localPath, send->remoteFolder);
    } else if (std::holds_alternative<DialogMessage::Cancel>(message)) {
        transfer_->Cancel();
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
