#pragma once

#include "DialogMessage.h"

#include <QObject>

class ViewerLink;

// The viewer's FileTransferSession as the dialog program sees it: the same operations and
// signals, carried out by the viewer, which holds the connection. One operation at a time, as
// there: it runs from the request until the viewer says it finished. UI thread only; the link
// outlives the proxy.
class FileTransferProxy : public QObject {
    Q_OBJECT
public:
    explicit FileTransferProxy(ViewerLink& link, QObject* parent = nullptr);

    bool Busy() const { return busy_; }

    // Each asks the viewer for one operation and returns false, asking nothing, while another
    // runs.
    bool List(const QByteArray& folder);
    bool Fetch(const QByteArray& remotePath, const QString& localFolder);
    bool Send(const QString& localPath, const QByteArray& remoteFolder);
    void Cancel();

Q_SIGNALS:
    void Listed(const QByteArray& folder, const QList<FileTransferProtocol::Entry>& entries);
    void Progress(qint64 done, qint64 total);
    void Finished(bool succeeded, const QString& text);

private:
    bool Start(const DialogMessage::Message& request);
    void OnMessage(const DialogMessage::Message& message);

    ViewerLink& link_;
    bool busy_ = false;
};
