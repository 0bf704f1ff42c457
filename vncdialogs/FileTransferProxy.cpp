#include "FileTransferProxy.h"

#include "ViewerLink.h"

FileTransferProxy::FileTransferProxy(ViewerLink& link, QObject* parent)
    : QObject(parent)
    , link_(link) {
    connect(&link_, &ViewerLink::Received, this, &FileTransferProxy::OnMessage);
}

bool FileTransferProxy::List(const QByteArray& folder) {
    return Start(DialogMessage::List{folder});
}

bool FileTransferProxy::Fetch(const QByteArray& remotePath, const QString& localFolder) {
    return Start(DialogMessage::Fetch{remotePath, localFolder});
}

bool FileTransferProxy::Send(const QString& localPath, const QByteArray& remoteFolder) {
    return Start(DialogMessage::Send{localPath, remoteFolder});
}

void FileTransferProxy::Cancel() {
    if (busy_) {
        link_.Send(DialogMessage::Cancel{});
    }
}

bool FileTransferProxy::Start(const DialogMessage::Message& request) {
    if (busy_) {
        return false;
    }
    busy_ = true;
    link_.Send(request);
    return true;
}

void FileTransferProxy::OnMessage(const DialogMessage::Message& message) {
    if (const auto* listed = std::get_if<DialogMessage::Listed>(&message)) {
        Q_EMIT Listed(listed->folder, listed->entries);
    } else if (const auto* progress = std::get_if<DialogMessage::Progress>(&message)) {
        Q_EMIT Progress(progress->done, progress->total);
    } else if (const auto* finished = std::get_if<DialogMessage::Finished>(&message)) {
        busy_ = false;
        Q_EMIT Finished(finished->succeeded, finished->text);
    }
}
