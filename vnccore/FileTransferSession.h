#pragma once

#include "DownloadFile.h"
#include "FileTransferProtocol.h"
#include "VncConnection.h"

#include <QFile>
#include <QList>
#include <QObject>
#include <QTimer>
#include <memory>

// One file-transfer conversation with the server, an operation at a time: list a remote folder,
// fetch a remote file into a local folder, send a local file into a remote folder.
//
// Nothing the server sends can write outside the chosen local folder or over a file there: a
// fetched file gets a name of its own in that folder (through no symbolic link: DownloadFile), is
// written there under a temporary name and appears only once the server has sent exactly the size
// it announced. A server that
// falls silent ends the operation after a while.
//
// UI thread only; the connection outlives the session.
class FileTransferSession : public QObject {
    Q_OBJECT
public:
    // How long the server may stay silent during an operation.
    static constexpr int SilenceMs = 20000;

    explicit FileTransferSession(VncConnection& connection, QObject* parent = nullptr);
    // Stops a transfer still running.
    ~FileTransferSession() override;

    bool Busy() const { return state_ != State::Idle; }

    // Each starts one operation and returns false, sending nothing, while another runs.
    bool List(const QByteArray& folder);
    bool Fetch(const QByteArray& remotePath, const QString& localFolder);
    bool Send(const QString& localPath, const QByteArray& remoteFolder);
    void Cancel();

    // Where a file of this remote name lands in localFolder: its own name made safe, numbered so
    // that nothing there is overwritten; empty when the name leaves nothing usable.
    static QString LocalTarget(const QString& localFolder, const QByteArray& remoteName);

Q_SIGNALS:
    // Folders first, then files, each by name.
    void Listed(const QByteArray& folder, const QList<FileTransferProtocol::Entry>& entries);
    void Progress(qint64 done, qint64 total);
    // The operation ended; text tells the user how.
    void Finished(bool succeeded, const QString& text);

private:
    enum class State { Idle, Listing, AwaitingHeader, Fetching, Offering, Sending };

    void OnMessage(const FileTransferProtocol::Message& message);
    void OnListPacket(const FileTransferProtocol::Message& message);
    void OnFetchMessage(const FileTransferProtocol::Message& message);
    void OnOfferAnswer(const FileTransferProtocol::Message& message);
    // Gives the whole download its name in the local folder and ends the fetch.
    void CommitDownload();
    void SendPackets();
    void Start(State state, const QByteArray& message);
    // Ends the operation; a transfer still running is aborted on the server too.
    void End(bool succeeded, const QString& text);

    VncConnection& connection_;
    State state_ = State::Idle;
    QTimer silence_;
    QTimer pump_;

    QByteArray remotePath_;
    bool headerSeen_ = false;
    QList<FileTransferProtocol::Entry> entries_;

    QString localFolder_;
    std::unique_ptr<DownloadFile> target_;
    std::unique_ptr<QFile> source_;
    qint64 total_ = 0;
    qint64 done_ = 0;
    bool endSent_ = false;
};
