#pragma once

#include "CertificateTrust.h"
#include "FileTransferProtocol.h"
#include "FrameBuffer.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

typedef struct _rfbClient rfbClient;
class ScreenLayoutReader;
struct VncConnectionHooks;

// One RFB connection through libvncclient, run on a thread of its own so that a slow or silent
// server never blocks the window.
//
// Threads: the object belongs to the UI thread, which calls every public function. libvncclient
// is used by the connection's thread alone: what the UI asks of the server is queued and run
// there, and the UI thread is woken through an eventfd. Signals are emitted from the connection's
// thread and reach UI-thread receivers queued. The picture is handed over through Frame(), whose
// every call is thread-safe.
//
// Nothing the server sends is trusted: sizes, cut text, chat text, cursor shapes, file-transfer
// messages and names are checked and bounded before they leave this class. The password is handed
// to libvncclient when the server asks for it and never written anywhere else.
class VncConnection : public QObject {
    Q_OBJECT
public:
    enum class State {
        Connecting,
        Connected,
        AuthenticationFailed,
        // An encrypted connection was asked for and the server offers none.
        EncryptionRefused,
        // The host refused the connection: it is up, but no server listens there.
        Refused,
        // No connection could be made otherwise: no answer, no route, no such name.
        Unreachable,
        // A certificate the user refused, or one that is not the one kept for the host.
        CertificateRefused,
        // A connection was made but could not be set up.
        Failed,
        // An established connection ended.
        Lost,
    };
    Q_ENUM(State)

    struct Settings {
        // A host name or address; or, beginning with "/", the path of a Unix socket (an SSH
        // tunnel's local end), where port is not used.
        QString host;
        quint16 port = 5900;
        // Not empty: host is a repeater, and this names the server there.
        QString repeaterId;
        QString password;
        QString user;
        // libvncclient's encodings string; empty for its default order.
        QByteArray encodings;
        // Tight's JPEG quality and the zlib compression level, 0 to 9; others leave the library's.
        int jpegQuality = -1;
        int compressLevel = -1;
        // Ask the server for cursor shapes instead of a cursor drawn into the picture.
        bool cursorShapes = true;
        // Connect only through TLS (VeNCrypt or anonymous TLS), never without.
        bool encryptedOnly = false;
        // How long the handshake, from the connection to the first update request, may take.
        std::chrono::milliseconds handshakeLimit{30000};
        // How long a server message that has begun may go without a further byte. A server with
        // nothing to send is never cut off: only a message cut off in the middle is.
        std::chrono::milliseconds stallLimit{30000};
        // The trust anchors a server's X.509 certificate is checked against.
        QString trustFile = QStringLiteral("/etc/ssl/certs/ca-certificates.crt");
        QString knownHostsFile = CertificateTrust::DefaultKnownHostsFile();
        // Asked on the connection's thread about a certificate neither the anchors vouch for nor
        // the known hosts hold; nobody asked means Cancel.
        CertificateTrust::Ask askTrust;
        // Not empty: the picture is a thumbnail of at least this size, kept reduced as far as
        // FrameBuffer::ReductionFor allows. Empty: the picture at the remote screen's size.
        QSize thumbnail;
        // At most one update of the picture per period; zero takes every update the server sends.
        // The server sends its next update only when asked, and it is asked only once the
        // previous one has been read.
        std::chrono::milliseconds updatePeriod{0};
    };

    // A mouse cursor as the server drew it: premultiplied ARGB pixels, row by row, transparent
    // where its mask leaves the picture below visible.
    struct PointerShape {
        QSize size;
        QPoint hotSpot;
        std::vector<quint32> argb;
    };

    // Largest remote picture side accepted; a server asking for more is refused.
    static constexpr int MaxSide = 16384;
    static constexpr int MaxCutText = 1 << 20;
    static constexpr int MaxChatText = 4096;
    // Key events waiting for a server that reads nothing; far more than anyone types in the time
    // the server may take for one message.
    static constexpr int MaxQueuedKeys = 1000;

    explicit VncConnection(QObject* parent = nullptr);
    ~VncConnection() override;

    // Starts connecting, after ending the connection there is, if any. The picture of the last
    // connection stays until the new one's arrives.
    void Start(const Settings& settings);
    // Ends the connection and waits for its thread; no signal follows.
    void Stop();

    const FrameBuffer& Frame() const { return frame_; }
    // The picture's changes since the last call.
    QRect TakeFrameChanges() { return frame_.TakeChanges(); }

    // While set, no key, pointer or clipboard message reaches the server, whoever asks.
    void SetViewOnly(bool viewOnly);
    // While set, nothing more is read from the server, so it is asked for no further update.
    void SetPaused(bool paused);
    void SendKey(quint32 keysym, bool down);
    void SendPointer(QPoint position, int buttons);
    void SendClipboard(const QString& text);
    void OpenChat();
    void SendChat(const QString& text);
    void CloseChat();
    // One whole file-transfer message, as FileTransferProtocol encodes it.
    void SendFileTransfer(const QByteArray& message);
    // File-transfer bytes handed to SendFileTransfer and not yet written to the server.
    qint64 QueuedFileTransferBytes() const { return queuedFileTransfer_; }

    // Another order of encodings (libvncclient's string; empty for its default) and levels, as
    // Settings has them, for the server's next updates.
    void SetPicture(const QByteArray& encodings, int jpegQuality, int compressLevel);

    // Asks the server to give its desktop this size, as one screen (SetDesktopSize). A server that
    // has not shown it can (it named no screen layout), or that refuses, makes DesktopSizeRefused
    // follow; one that agrees sends the new picture.
    void RequestDesktopSize(QSize size);

    // What the server said it supports, as far as libvncclient knows.
    bool SupportsChat() const { return chat_; }
    bool SupportsFileTransfer() const { return fileTransfer_; }
    // The server asked for a user name as well as a password (VeNCrypt Plain, for one).
    bool AskedForUser() const { return userAsked_; }

Q_SIGNALS:
    // detail: the address while connecting, the desktop name once connected, else the reason.
    void StateChanged(VncConnection::State state, const QString& detail);
    // The picture has a new size.
    void PictureResized(QSize size);
    // The server named the remote screens within the picture anew; empty when it named none.
    void ScreensChanged(const QList<QRect>& screens);
    // Frame() has changes; take them with TakeFrameChanges().
    void FrameChanged();
    void ClipboardReceived(const QString& text);
    void ChatReceived(const QString& text);
    void ChatClosed();
    void FileTransferReceived(const FileTransferProtocol::Message& message);
    void CursorShapeChanged(const VncConnection::PointerShape& shape);
    // The server did not take the desktop size asked for.
    void DesktopSizeRefused();

private:
    friend struct VncConnectionHooks;

    void Run();
    void RunLoop(rfbClient* client);
    bool Connect(rfbClient* client);
    // refused: the last address tried refused the connection.
    int OpenSocket(QString& error, bool& refused);
    int OpenUnixSocket(QString& error, bool& refused);
    // Waits for a non-blocking connect to end, or for Stop; the socket's error, or ETIMEDOUT.
    int AwaitConnected(int socket);
    // What waits to be sent while the connection's thread is busy (a server inside one long
    // message): bounded whatever the server does. A pointer move replaces the move before it with
    // the same buttons held, a clipboard the clipboard before it; keys queue up to MaxQueuedKeys,
    // beyond which the connection is ended as stalled.
    enum class Outgoing { Pointer, Clipboard, Key, Other };
    void Post(std::function<void(rfbClient*)> action, Outgoing kind = Outgoing::Other,
              int buttons = 0);
    static void ApplyLevels(rfbClient* client, int jpegQuality, int compressLevel);
    void RunQueued(rfbClient* client);
    void Fail(State state, const QString& detail);
    // Asks settings_.askTrust, on the connection's thread.
    CertificateTrust::Answer AskTrust(const CertificateTrust::Certificate& certificate);
    // What the connection's thread is doing, for the watchdog.
    // Asking: a certificate question waits for the user, which no time limit cuts short.
    enum class Phase { Idle, Handshake, Asking, InMessage, Waiting };
    void EnterPhase(Phase phase);
    void Watch();
    // Why the watchdog ended the connection; empty when it did not.
    QString Expiry() const;

    Settings settings_;
    FrameBuffer frame_;
    std::thread thread_;
    // Ends a connection whose handshake or a message of which has stalled by shutting its socket
    // down, which ends the library's blocking read.
    std::thread watchdog_;
    std::mutex watchMutex_;
    std::condition_variable watchWake_;
    std::atomic<Phase> phase_{Phase::Idle};
    std::atomic<std::chrono::steady_clock::rep> phaseStart_{0};
    enum class Expired { No, Handshake, Message, Input };
    std::atomic<Expired> expired_{Expired::No};
    int wakeFd_ = -1;
    std::atomic<bool> running_{false};
    std::atomic<bool> connected_{false};
    std::atomic<int> socket_{-1};
    std::atomic<bool> viewOnly_{false};
    std::atomic<bool> paused_{false};
    std::atomic<bool> chat_{false};
    std::atomic<bool> fileTransfer_{false};
    std::atomic<bool> userAsked_{false};
    std::atomic<qint64> queuedFileTransfer_{0};

    QMutex queueMutex_;
    struct Queued {
        Outgoing kind = Outgoing::Other;
        int buttons = 0;
        std::function<void(rfbClient*)> action;
    };
    std::vector<Queued> queue_;
    int queuedKeys_ = 0;

    // The connection's thread alone uses these.
    CertificateTrust* trust_ = nullptr;
    ScreenLayoutReader* layout_ = nullptr;
    QByteArray pictureEncodings_;
    // The server has named a screen layout, so it knows ExtendedDesktopSize.
    bool screenLayouts_ = false;
    QRect pendingChanges_;
    // The host and fingerprint of the certificate the user let connect once, for the connections
    // of this object that follow, so that a server that gave up while the user decided is not
    // asked about again.
    QString acceptedOnce_;
    // No message is read before this time: the update period's hold after an update.
    std::chrono::steady_clock::time_point holdUntil_;
    // Why the server's last message could not be taken, when the library would not know.
    QString protocolError_;
};
