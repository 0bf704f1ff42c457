#include "VncConnection.h"

#include "RepeaterBlock.h"
#include "ScreenLayoutReader.h"

#include <QFile>
#include <QMutexLocker>
#include <QScopeGuard>
#include <QtEndian>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <gnutls/gnutls.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <rfb/rfbclient.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int ConnectTimeoutMs = 10000;

bool IsSocketPath(const QString& host) {
    return host.startsWith(u'/');
}
constexpr int MaxCursorSide = 256;
constexpr qsizetype MaxNameChars = 200;

// The security types accepted when an encrypted connection was asked for.
constexpr std::array<uint32_t, 8> EncryptedTypes{rfbVeNCrypt,         rfbTLS,
                                                 rfbVeNCryptTLSNone,  rfbVeNCryptTLSVNC,
                                                 rfbVeNCryptTLSPlain, rfbVeNCryptX509None,
                                                 rfbVeNCryptX509VNC,  rfbVeNCryptX509Plain};

// libvncclient reports why a connection failed only through its log, the server's own reason
// among its ordinary lines. The last line of this thread is kept as the reason shown to the
// user; nothing of the log is printed.
thread_local std::string LastLibraryError;

__attribute__((format(printf, 1, 2))) void CaptureLog(const char* format, ...) {
    std::array<char, 512> line{};
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line.data(), line.size(), format, arguments);
    va_end(arguments);
    LastLibraryError = line.data();
    while (!LastLibraryError.empty() && std::isspace(static_cast<uchar>(LastLibraryError.back()))) {
        LastLibraryError.pop_back();
    }
}

// Text from the server, made fit to show: bounded, without control characters.
QString Printable(const QString& text, qsizetype maxChars, bool keepLineBreaks = false) {
    QString result = text.left(maxChars);
    for (QChar& c : result) {
        if (c.category() == QChar::Other_Control && !(keepLineBreaks && c == u'\n')) {
            c = u' ';
        }
    }
    return result;
}

QString LastError() {
    QString line = QString::fromUtf8(LastLibraryError);
    const QLatin1String prefix("VNC connection failed: ");
    if (line.startsWith(prefix)) {
        line.remove(0, prefix.size());
    }
    return Printable(line, MaxNameChars);
}

char* Duplicate(const QString& text) {
    return strdup(text.toUtf8().constData());
}

} // namespace

// Stands in for libvncclient's answer to a VNC authentication challenge, which the library calls
// through its procedure linkage table. Answers computed on two connections' threads at once were
// seen to be wrong (the server refused the right password), as the library's DES does not stand
// concurrent use, its first use above all: one answer at a time, a few microseconds each.
extern "C" void rfbClientEncryptBytes(unsigned char* bytes, char* password) {
    using Encrypt = void (*)(unsigned char*, char*);
    static const auto library =
        reinterpret_cast<Encrypt>(dlsym(RTLD_NEXT, "rfbClientEncryptBytes"));
    static std::mutex one;
    if (library != nullptr) {
        const std::lock_guard lock(one);
        library(bytes, password);
    }
}

namespace {

// The picture of the connection whose thread this is, for the JPEG decoder below.
thread_local FrameBuffer* ThreadPicture = nullptr;

} // namespace

// Stands in for the TurboJPEG call with which libvncclient decodes a Tight JPEG rectangle straight
// into its frame buffer. For a reduced picture the rectangle is decoded at the picture's scale
// instead (libjpeg scales as it decodes, an eighth of the work or less) and drawn into the
// picture; the library's frame buffer is not written at all. Anything else goes to the library.
extern "C" int tjDecompress(void* handle, unsigned char* jpeg, unsigned long size,
                            unsigned char* target, int width, int pitch, int height, int pixelSize,
                            int flags) {
    using Decompress =
        int (*)(void*, unsigned char*, unsigned long, unsigned char*, int, int, int, int, int);
    static const auto library = reinterpret_cast<Decompress>(dlsym(RTLD_NEXT, "tjDecompress"));
    if (library == nullptr) {
        return -1;
    }
    FrameBuffer* picture = ThreadPicture;
    const std::optional<QPoint> at = picture && pixelSize == 4 && width > 0 && height > 0
                                         ? picture->RemotePointOf(target, pitch)
                                         : std::nullopt;
    if (!at) {
        return library(handle, jpeg, size, target, width, pitch, height, pixelSize, flags);
    }
    const int reduction = picture->Reduction();
    // TurboJPEG takes the largest of its scales that fits the size asked for: exactly 1/reduction.
    const int reducedWidth = (width + reduction - 1) / reduction;
    const int reducedHeight = (height + reduction - 1) / reduction;
    std::vector<uchar> reduced(static_cast<std::size_t>(reducedWidth) * reducedHeight * 4);
    const int result = library(handle, jpeg, size, reduced.data(), reducedWidth, reducedWidth * 4,
                               reducedHeight, pixelSize, flags);
    if (result == 0) {
        picture->PlaceReduced(reduced.data(), reducedWidth * 4, QRect(*at, QSize(width, height)));
    }
    return result;
}

// libvncclient's callbacks, which run on the connection's thread.
struct VncConnectionHooks {
    static int Tag;

    static VncConnection& Of(rfbClient* client) {
        return *static_cast<VncConnection*>(rfbClientGetClientData(client, &Tag));
    }

    static bool SecretsAllowed(rfbClient* client) {
        return !Of(client).settings_.encryptedOnly || client->tlsSession != nullptr;
    }

    static rfbBool Resize(rfbClient* client) {
        VncConnection& self = Of(client);
        const int width = client->width;
        const int height = client->height;
        if (width <= 0 || height <= 0 || width > VncConnection::MaxSide ||
            height > VncConnection::MaxSide) {
            LastLibraryError = QStringLiteral("the remote screen's size %1x%2 is not supported")
                                   .arg(width)
                                   .arg(height)
                                   .toStdString();
            return FALSE;
        }
        client->frameBuffer = self.frame_.Reset(
            QSize(width, height),
            FrameBuffer::ReductionFor(QSize(width, height), self.settings_.thumbnail));
        if (client->frameBuffer == nullptr) {
            LastLibraryError = "no memory for the remote screen";
            return FALSE;
        }
        self.pendingChanges_ = QRect();
        Q_EMIT self.PictureResized(QSize(width, height));
        return TRUE;
    }

    // Called once each rectangle of an update has been decoded.
    static void Updated(rfbClient* client, int x, int y, int width, int height) {
        VncConnection& self = Of(client);
        self.frame_.Settle(QRect(x, y, width, height));
        // The next update is asked for as soon as this one begins to arrive, not only once it has
        // (as libvncclient does): the server then has it ready to send behind this one, and a
        // link whose far end holds back a frame's last bytes until they are acknowledged (an SSH
        // gateway's sshd, a slow line) never waits idle for the viewer's request. A picture with an
        // update period asks only as the library does, once for each update it reads.
        if (self.pendingChanges_.isEmpty() && self.settings_.updatePeriod.count() == 0)
            SendIncrementalFramebufferUpdateRequest(client);
        self.pendingChanges_ |= QRect(x, y, width, height);
    }

    static void Finished(rfbClient* client) {
        VncConnection& self = Of(client);
        const QRect changes = std::exchange(self.pendingChanges_, QRect());
        // An update of no pixels (a new name, a screen layout) starts no period.
        if (self.settings_.updatePeriod.count() > 0 && !changes.isEmpty()) {
            self.holdUntil_ = std::chrono::steady_clock::now() + self.settings_.updatePeriod;
        }
        if (self.frame_.MarkChanged(changes)) {
            Q_EMIT self.FrameChanged();
        }
    }

    // libvncclient draws through these three straight into the shared picture, each step under
    // its lock: no copy of the picture per update, and no pixel read while it is written.
    static void FillRect(rfbClient* client, int x, int y, int width, int height, uint32_t colour) {
        Of(client).frame_.Fill(QRect(x, y, width, height), colour);
    }

    static void Bitmap(rfbClient* client, const uint8_t* pixels, int x, int y, int width,
                       int height) {
        Of(client).frame_.Write(pixels, static_cast<qsizetype>(width) * 4,
                                QRect(x, y, width, height));
    }

    static void CopyRect(rfbClient* client, int fromX, int fromY, int width, int height, int toX,
                         int toY) {
        Of(client).frame_.Move(QRect(fromX, fromY, width, height), QPoint(toX, toY));
    }

    static void CutText(rfbClient* client, const char* text, int length) {
        if (text == nullptr || length < 0 || length > VncConnection::MaxCutText) {
            return;
        }
        // RFB cut text is Latin-1.
        Q_EMIT Of(client).ClipboardReceived(QString::fromLatin1(text, length));
    }

    static void Chat(rfbClient* client, int value, char* text) {
        VncConnection& self = Of(client);
        if (text == nullptr) {
            const auto code = static_cast<uint32_t>(value);
            if (code == rfbTextChatClose || code == rfbTextChatFinished) {
                Q_EMIT self.ChatClosed();
            }
            return;
        }
        if (value <= 0) {
            return;
        }
        const qsizetype length = std::min(value, VncConnection::MaxChatText);
        Q_EMIT self.ChatReceived(
            Printable(QString::fromUtf8(text, qstrnlen(text, static_cast<std::size_t>(length))),
                      VncConnection::MaxChatText, true));
    }

    static void CursorShape(rfbClient* client, int hotX, int hotY, int width, int height,
                            int bytesPerPixel) {
        if (bytesPerPixel != 4 || width <= 0 || height <= 0 || width > MaxCursorSide ||
            height > MaxCursorSide || client->rcSource == nullptr || client->rcMask == nullptr) {
            return;
        }
        VncConnection::PointerShape shape;
        shape.size = QSize(width, height);
        shape.hotSpot = QPoint(std::clamp(hotX, 0, width - 1), std::clamp(hotY, 0, height - 1));
        shape.argb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        for (std::size_t at = 0; at < shape.argb.size(); ++at) {
            quint32 pixel = 0;
            std::memcpy(&pixel, client->rcSource + at * 4, 4);
            shape.argb[at] = client->rcMask[at] ? (0xff000000u | (pixel & 0xffffffu)) : 0u;
        }
        Q_EMIT Of(client).CursorShapeChanged(shape);
    }

    // libvncclient knows file-transfer messages by name only: it reads their type byte and
    // leaves the rest to an extension.
    static rfbBool Message(rfbClient* client, rfbServerToClientMsg* message) {
        VncConnection& self = Of(client);
        // The library asks its extensions only about types it does not know itself, and ours is
        // the only one: the message cannot be read, as its length is unknown. Refused, the library
        // would go on to wait for 256 more bytes that a stalled server never sends, and then name
        // the closed connection instead of the cause; the connection ends here.
        if (message->type != FileTransferProtocol::MessageType) {
            self.protocolError_ =
                QStringLiteral("the server sent a message of unknown type %1").arg(message->type);
            shutdown(client->sock, SHUT_RDWR);
            return FALSE;
        }
        std::array<char, FileTransferProtocol::HeaderSize - 1> header{};
        if (!ReadFromRFBServer(client, header.data(), header.size())) {
            return FALSE;
        }
        std::optional<FileTransferProtocol::Message> received =
            FileTransferProtocol::ParseHeader(header.data());
        if (!received) {
            self.protocolError_ =
                QStringLiteral("the server sent an oversized file-transfer message");
            return FALSE;
        }
        if (!received->data.isEmpty() &&
            !ReadFromRFBServer(client, received->data.data(),
                               static_cast<unsigned>(received->data.size()))) {
            return FALSE;
        }
        Q_EMIT self.FileTransferReceived(*received);
        return TRUE;
    }

    // libvncclient frees what these return.
    static char* Password(rfbClient* client) {
        // An empty answer to a VNC challenge gives nothing away; the connection is refused
        // after the handshake.
        if (!SecretsAllowed(client)) {
            return strdup("");
        }
        return Duplicate(Of(client).settings_.password);
    }

    static rfbCredential* Credential(rfbClient* client, int type) {
        if (type == rfbCredentialTypeX509) {
            // The anchors only: this viewer shows no certificate of its own. A certificate they
            // do not vouch for goes to the connection's CertificateTrust.
            auto* credential = static_cast<rfbCredential*>(calloc(1, sizeof(rfbCredential)));
            if (credential != nullptr) {
                credential->x509Credential.x509CACertFile =
                    strdup(QFile::encodeName(Of(client).settings_.trustFile).constData());
            }
            return credential;
        }
        if (type != rfbCredentialTypeUser) {
            return nullptr;
        }
        Of(client).userAsked_ = true;
        if (!SecretsAllowed(client)) {
            return nullptr;
        }
        auto* credential = static_cast<rfbCredential*>(calloc(1, sizeof(rfbCredential)));
        if (credential != nullptr) {
            credential->userCredential.username = Duplicate(Of(client).settings_.user);
            credential->userCredential.password = Duplicate(Of(client).settings_.password);
        }
        return credential;
    }
};

// libvncclient gives the TLS handshake GnuTLS's default time limit, which runs on while the
// certificate question, asked inside the handshake, waits for the user. The connection's watchdog
// bounds the handshake instead, and leaves a question alone. libvncclient calls this through its
// PLT, so this definition is the one it reaches.
extern "C" void gnutls_handshake_set_timeout(gnutls_session_t session, unsigned int) {
    using SetTimeout = void (*)(gnutls_session_t, unsigned int);
    static const auto library =
        reinterpret_cast<SetTimeout>(dlsym(RTLD_NEXT, "gnutls_handshake_set_timeout"));
    library(session, GNUTLS_INDEFINITE_TIMEOUT);
}

int VncConnectionHooks::Tag = 0;

namespace {

rfbClientProtocolExtension FileTransferExtension{nullptr, nullptr, VncConnectionHooks::Message,
                                                 nullptr, nullptr, nullptr};

} // namespace

VncConnection::VncConnection(QObject* parent)
    : QObject(parent)
    , wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

VncConnection::~VncConnection() {
    Stop();
    if (wakeFd_ >= 0) {
        close(wakeFd_);
    }
}

void VncConnection::Start(const Settings& settings) {
    // The library keeps its extensions in one list for all connections.
    static std::once_flag registered;
    std::call_once(registered, [] { rfbClientRegisterExtension(&FileTransferExtension); });
    Stop();
    settings_ = settings;
    expired_ = Expired::No;
    connected_ = false;
    chat_ = false;
    fileTransfer_ = false;
    userAsked_ = false;
    protocolError_.clear();
    // Whether the server knows screen layouts is learnt anew: it may be another server now.
    screenLayouts_ = false;
    {
        const QMutexLocker lock(&queueMutex_);
        queue_.clear();
        queuedKeys_ = 0;
    }
    rfbClientLog = CaptureLog;
    rfbClientErr = CaptureLog;
    running_ = true;
    thread_ = std::thread([this] { Run(); });
    watchdog_ = std::thread([this] { Watch(); });
}

void VncConnection::Stop() {
    if (!thread_.joinable()) {
        return;
    }
    {
        const std::lock_guard lock(watchMutex_);
        running_ = false;
    }
    watchWake_.notify_all();
    watchdog_.join();
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t written = write(wakeFd_, &one, sizeof one);
    // A blocking read inside libvncclient returns once the socket is shut down.
    if (const int socket = socket_.load(); socket >= 0) {
        shutdown(socket, SHUT_RDWR);
    }
    thread_.join();
}

void VncConnection::EnterPhase(Phase phase) {
    phaseStart_ = std::chrono::steady_clock::now().time_since_epoch().count();
    phase_ = phase;
}

void VncConnection::Watch() {
    using namespace std::chrono;
    constexpr milliseconds Step(100);
    std::unique_lock lock(watchMutex_);
    while (running_) {
        watchWake_.wait_for(lock, Step);
        const int socket = socket_;
        const Phase phase = phase_;
        if (!running_ || socket < 0 || expired_ != Expired::No) {
            continue;
        }
        const auto inPhase = steady_clock::now() -
                             steady_clock::time_point(steady_clock::duration(phaseStart_.load()));
        Expired expired = Expired::No;
        if (phase == Phase::Handshake && inPhase > settings_.handshakeLimit) {
            expired = Expired::Handshake;
        } else if (phase == Phase::InMessage && inPhase > settings_.stallLimit) {
            // The kernel knows when the last byte came, also inside a TLS record.
            tcp_info info{};
            socklen_t length = sizeof info;
            if (getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 &&
                milliseconds(info.tcpi_last_data_recv) > settings_.stallLimit) {
                expired = Expired::Message;
            }
        }
        if (expired != Expired::No) {
            expired_ = expired;
            shutdown(socket, SHUT_RDWR);
        }
    }
}

QString VncConnection::Expiry() const {
    const auto seconds = [](std::chrono::milliseconds limit) {
        return QString::number(static_cast<double>(limit.count()) / 1000.0);
    };
    switch (expired_.load()) {
    case Expired::Handshake:
        return QStringLiteral("the server did not complete the handshake (version, security and "
                              "screen description) within %1 s")
            .arg(seconds(settings_.handshakeLimit));
    case Expired::Message:
        return QStringLiteral("the server stopped in the middle of a message: the rest did not "
                              "come within %1 s")
            .arg(seconds(settings_.stallLimit));
    case Expired::Input:
        return QStringLiteral("the server took no input: more than %1 key events waited to be sent")
            .arg(MaxQueuedKeys);
    case Expired::No:
        break;
    }
    return {};
}

CertificateTrust::Answer VncConnection::AskTrust(const CertificateTrust::Certificate& certificate) {
    // An answer given to a connection the server gave up meanwhile holds for the next one.
    if (!acceptedOnce_.isEmpty() && acceptedOnce_ == certificate.host + u' ' + certificate.sha256) {
        return CertificateTrust::Answer::ConnectOnce;
    }
    if (!settings_.askTrust) {
        return CertificateTrust::Answer::Cancel;
    }
    // No time limit runs while a person decides; the handshake has its whole time again after.
    EnterPhase(Phase::Asking);
    const CertificateTrust::Answer answer = settings_.askTrust(certificate);
    EnterPhase(Phase::Handshake);
    if (answer == CertificateTrust::Answer::ConnectOnce) {
        acceptedOnce_ = certificate.host + u' ' + certificate.sha256;
    }
    return answer;
}

void VncConnection::Fail(State state, const QString& detail) {
    if (running_) {
        Q_EMIT StateChanged(state, detail);
    }
}

void VncConnection::Run() {
    // Every write to the server is made on this thread. A server that closes while a request or
    // an input event is on its way would end the whole program with SIGPIPE; blocked here, the
    // write fails with EPIPE instead and the connection ends as lost.
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    const QString address = IsSocketPath(settings_.host)
                                ? settings_.host
                                : QStringLiteral("%1:%2").arg(settings_.host).arg(settings_.port);
    Q_EMIT StateChanged(State::Connecting, address);

    ScreenLayoutReader layout(
        [this](const QList<QRect>& screens) {
            screenLayouts_ = true;
            Q_EMIT ScreensChanged(screens);
        },
        [this](int reason, int status) {
            // Reason 1: the answer to this client's own request.
            if (reason == 1 && status != 0) {
                Q_EMIT DesktopSizeRefused();
            }
        });
    layout.InstallOnThisThread();
    layout_ = &layout;
    const auto forget = qScopeGuard([this] { layout_ = nullptr; });
    CertificateTrust trust(
        settings_.host, settings_.knownHostsFile,
        [this](const CertificateTrust::Certificate& certificate) { return AskTrust(certificate); });
    trust.InstallOnThisThread();
    trust_ = &trust;

    ThreadPicture = &frame_;
    rfbClient* client = rfbGetClient(8, 3, 4);
    // Pixels as 0xXXRRGGBB, the layout of a 24-bit TrueColor X image, so that no conversion is
    // needed.
    client->format.redShift = 16;
    client->format.greenShift = 8;
    client->format.blueShift = 0;
    client->MallocFrameBuffer = VncConnectionHooks::Resize;
    client->GotFrameBufferUpdate = VncConnectionHooks::Updated;
    client->FinishedFrameBufferUpdate = VncConnectionHooks::Finished;
    client->GotFillRect = VncConnectionHooks::FillRect;
    client->GotBitmap = VncConnectionHooks::Bitmap;
    client->GotCopyRect = VncConnectionHooks::CopyRect;
    client->GotXCutText = VncConnectionHooks::CutText;
    client->HandleTextChat = VncConnectionHooks::Chat;
    client->GotCursorShape = VncConnectionHooks::CursorShape;
    client->GetPassword = VncConnectionHooks::Password;
    client->GetCredential = VncConnectionHooks::Credential;
    client->canHandleNewFBSize = TRUE;
    client->appData.useRemoteCursor = settings_.cursorShapes ? TRUE : FALSE;
    client->appData.encodingsString =
        settings_.encodings.isEmpty() ? nullptr : settings_.encodings.constData();
    ApplyLevels(client, settings_.jpegQuality, settings_.compressLevel);
    // rfbGetClient gave it an empty string of its own.
    std::free(client->serverHost);
    client->serverHost = Duplicate(settings_.host);
    client->serverPort = settings_.port;
    rfbClientSetClientData(client, &VncConnectionHooks::Tag, this);
    if (settings_.encryptedOnly) {
        SetClientAuthSchemes(client, EncryptedTypes.data(),
                             static_cast<int>(EncryptedTypes.size()));
    }

    if (Connect(client)) {
        RunLoop(client);
    }
    connected_ = false;
    {
        // The watchdog must not shut down a descriptor number that the cleanup frees for reuse.
        const std::lock_guard lock(watchMutex_);
        EnterPhase(Phase::Idle);
        socket_ = -1;
    }
    rfbClientCleanup(client);
    trust_ = nullptr;
    ThreadPicture = nullptr;
}

bool VncConnection::Connect(rfbClient* client) {
    QString error;
    bool refused = false;
    const int socket = OpenSocket(error, refused);
    if (socket < 0) {
        Fail(refused ? State::Refused : State::Unreachable, error);
        return false;
    }
    client->sock = socket;
    EnterPhase(Phase::Handshake);
    socket_ = socket;
    if (!running_) {
        return false;
    }
    LastLibraryError.clear();

    if (!settings_.repeaterId.isEmpty()) {
        const std::optional<QByteArray> block = RepeaterBlock::For(settings_.repeaterId);
        std::array<char, RepeaterBlock::GreetingSize> greeting{};
        if (!block) {
            Fail(State::Failed, QStringLiteral("the repeater ID is empty or too long"));
            return false;
        }
        if (!ReadFromRFBServer(client, greeting.data(), greeting.size()) ||
            !WriteToRFBServer(client, block->constData(), RepeaterBlock::Size)) {
            const QString expiry = Expiry();
            Fail(State::Failed,
                 expiry.isEmpty() ? QStringLiteral("the repeater did not answer") : expiry);
            return false;
        }
    }

    const bool initialised = InitialiseRFBConnection(client) != FALSE;
    // Whether the handshake failed or not, a connection without TLS is not the one asked for.
    if (settings_.encryptedOnly && client->tlsSession == nullptr) {
        Fail(State::EncryptionRefused,
             QStringLiteral("the server offers no encrypted security type (VeNCrypt or TLS)"));
        return false;
    }
    if (!initialised) {
        const QString expiry = Expiry();
        const QString refusal = trust_->Refusal();
        const QString reason =
            !expiry.isEmpty() ? expiry : (!refusal.isEmpty() ? refusal : LastError());
        if (reason.contains(QLatin1String("authentication fail"), Qt::CaseInsensitive) ||
            reason.contains(QLatin1String("too many"), Qt::CaseInsensitive)) {
            Fail(State::AuthenticationFailed, reason);
        } else if (settings_.password.isEmpty() &&
                   reason.contains(QLatin1String("Reading password failed"))) {
            // libvncclient answers no challenge with an empty password: a session without one
            // (a quick connection, a link) is to be asked for it like one that was refused.
            Fail(State::AuthenticationFailed, QStringLiteral("the server asks for a password"));
        } else if (expiry.isEmpty() && !refusal.isEmpty()) {
            Fail(State::CertificateRefused, refusal);
        } else {
            Fail(State::Failed, reason.isEmpty() ? QStringLiteral("the handshake failed") : reason);
        }
        return false;
    }

    client->width = client->si.framebufferWidth;
    client->height = client->si.framebufferHeight;
    if (!client->MallocFrameBuffer(client)) {
        Fail(State::Failed, LastError());
        return false;
    }
    client->updateRect.x = 0;
    client->updateRect.y = 0;
    client->updateRect.w = client->width;
    client->updateRect.h = client->height;
    if (!SetFormatAndEncodings(client) ||
        !SendFramebufferUpdateRequest(client, 0, 0, client->width, client->height, FALSE)) {
        Fail(State::Failed, LastError());
        return false;
    }
    EnterPhase(Phase::Waiting);
    const QString name = client->desktopName != nullptr
                             ? Printable(QString::fromUtf8(client->desktopName), MaxNameChars)
                             : QString();
    // Before the word goes out: what its receivers send in answer is queued for the loop, which
    // runs next, rather than dropped.
    connected_ = true;
    Q_EMIT StateChanged(State::Connected, name);
    return true;
}

int VncConnection::OpenSocket(QString& error, bool& refused) {
    if (IsSocketPath(settings_.host)) {
        return OpenUnixSocket(error, refused);
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const QByteArray host = settings_.host.toUtf8();
    const QByteArray port = QByteArray::number(settings_.port);
    if (const int failure = getaddrinfo(host.constData(), port.constData(), &hints, &found)) {
        error = QStringLiteral("cannot resolve %1 (%2)")
                    .arg(settings_.host, QString::fromUtf8(gai_strerror(failure)));
        return -1;
    }
    error = QStringLiteral("cannot reach %1:%2").arg(settings_.host).arg(settings_.port);
    int connected = -1;
    for (addrinfo* at = found; at != nullptr && connected < 0 && running_; at = at->ai_next) {
        const int socket = ::socket(at->ai_family, at->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                    at->ai_protocol);
        if (socket < 0) {
            continue;
        }
        if (::connect(socket, at->ai_addr, at->ai_addrlen) != 0 && errno != EINPROGRESS) {
            refused = errno == ECONNREFUSED;
            error += QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
            close(socket);
            continue;
        }
        const int socketError = AwaitConnected(socket);
        if (socketError != 0) {
            refused = socketError == ECONNREFUSED;
            error = QStringLiteral("cannot reach %1:%2 (%3)")
                        .arg(settings_.host)
                        .arg(settings_.port)
                        .arg(QString::fromLocal8Bit(std::strerror(socketError)));
            close(socket);
            continue;
        }
        connected = socket;
    }
    freeaddrinfo(found);
    if (connected >= 0) {
        // libvncclient reads and writes blocking; input events go out at once.
        const int flags = fcntl(connected, F_GETFL);
        fcntl(connected, F_SETFL, flags & ~O_NONBLOCK);
        const int on = 1;
        setsockopt(connected, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    return connected;
}

int VncConnection::AwaitConnected(int socket) {
    // Waits for the connection or for Stop, whichever comes first.
    std::array<pollfd, 2> waits{pollfd{socket, POLLOUT, 0}, pollfd{wakeFd_, POLLIN, 0}};
    int socketError = ETIMEDOUT;
    if (poll(waits.data(), waits.size(), ConnectTimeoutMs) > 0 && (waits[0].revents != 0)) {
        socklen_t length = sizeof socketError;
        getsockopt(socket, SOL_SOCKET, SO_ERROR, &socketError, &length);
    }
    return socketError;
}

int VncConnection::OpenUnixSocket(QString& error, bool& refused) {
    const QByteArray path = QFile::encodeName(settings_.host);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (static_cast<std::size_t>(path.size()) >= sizeof address.sun_path) {
        error = QStringLiteral("the socket path %1 is too long").arg(settings_.host);
        return -1;
    }
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        error = QStringLiteral("cannot open a socket (%1)")
                    .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return -1;
    }
    int socketError = 0;
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        socketError = errno == EINPROGRESS || errno == EAGAIN ? AwaitConnected(socket) : errno;
    }
    if (socketError != 0) {
        // Nothing listens on the path: no server took the connection.
        refused = socketError == ECONNREFUSED || socketError == ENOENT;
        error = QStringLiteral("cannot reach %1 (%2)")
                    .arg(settings_.host, QString::fromLocal8Bit(std::strerror(socketError)));
        close(socket);
        return -1;
    }
    const int flags = fcntl(socket, F_GETFL);
    fcntl(socket, F_SETFL, flags & ~O_NONBLOCK);
    return socket;
}

void VncConnection::RunLoop(rfbClient* client) {
    while (running_) {
        RunQueued(client);
        // Data already read into libvncclient's or GnuTLS's buffers does not wake poll.
        const bool buffered =
            client->buffered > 0 ||
            (client->tlsSession != nullptr &&
             gnutls_record_check_pending(static_cast<gnutls_session_t>(client->tlsSession)) > 0);
        // Paused, or holding for the update period, the connection reads nothing: the server
        // sends no further update before it is asked, and the library asks once it has read one.
        int holdMs = paused_ ? -1 : 0;
        if (!paused_ && settings_.updatePeriod.count() > 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                holdUntil_ - std::chrono::steady_clock::now());
            holdMs = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
        }
        if (holdMs != 0) {
            pollfd wake{wakeFd_, POLLIN, 0};
            if (poll(&wake, 1, holdMs) > 0) {
                quint64 count = 0;
                [[maybe_unused]] const ssize_t read = ::read(wakeFd_, &count, sizeof count);
            }
            continue;
        }
        if (!buffered) {
            std::array<pollfd, 2> waits{pollfd{client->sock, POLLIN, 0},
                                        pollfd{wakeFd_, POLLIN, 0}};
            if (poll(waits.data(), waits.size(), -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                Fail(State::Lost, QString::fromLocal8Bit(std::strerror(errno)));
                return;
            }
            if (waits[1].revents != 0) {
                quint64 count = 0;
                [[maybe_unused]] const ssize_t read = ::read(wakeFd_, &count, sizeof count);
            }
            if (waits[0].revents == 0) {
                continue;
            }
        }
        LastLibraryError.clear();
        EnterPhase(Phase::InMessage);
        const bool handled = HandleRFBServerMessage(client) != FALSE;
        EnterPhase(Phase::Waiting);
        if (!handled) {
            const QString expiry = Expiry();
            const QString reason = !expiry.isEmpty()
                                       ? expiry
                                       : (protocolError_.isEmpty() ? LastError() : protocolError_);
            Fail(State::Lost,
                 reason.isEmpty() ? QStringLiteral("the server closed the connection") : reason);
            return;
        }
        chat_ = SupportsClient2Server(client, rfbTextChat) != FALSE;
        fileTransfer_ = SupportsClient2Server(client, rfbFileTransfer) != FALSE;
    }
}

void VncConnection::Post(std::function<void(rfbClient*)> action, Outgoing kind, int buttons) {
    if (!connected_) {
        return;
    }
    {
        const QMutexLocker lock(&queueMutex_);
        if (kind == Outgoing::Pointer && !queue_.empty() &&
            queue_.back().kind == Outgoing::Pointer && queue_.back().buttons == buttons) {
            queue_.back().action = std::move(action);
            return;
        }
        if (kind == Outgoing::Clipboard) {
            std::erase_if(queue_,
                          [](const Queued& queued) { return queued.kind == Outgoing::Clipboard; });
        }
        if (kind == Outgoing::Key && queuedKeys_ >= MaxQueuedKeys) {
            // The server has read nothing for as long as it took to type this much: it is
            // stalled, and what the user types goes nowhere.
            Expired expected = Expired::No;
            if (expired_.compare_exchange_strong(expected, Expired::Input)) {
                if (const int socket = socket_.load(); socket >= 0) {
                    shutdown(socket, SHUT_RDWR);
                }
            }
            return;
        }
        queuedKeys_ += kind == Outgoing::Key ? 1 : 0;
        queue_.push_back({kind, buttons, std::move(action)});
    }
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t written = write(wakeFd_, &one, sizeof one);
}

void VncConnection::RunQueued(rfbClient* client) {
    std::vector<Queued> actions;
    {
        const QMutexLocker lock(&queueMutex_);
        actions.swap(queue_);
        queuedKeys_ = 0;
    }
    for (const Queued& queued : actions) {
        queued.action(client);
    }
}

void VncConnection::SetViewOnly(bool viewOnly) {
    viewOnly_ = viewOnly;
}

void VncConnection::SetPaused(bool paused) {
    paused_ = paused;
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t written = write(wakeFd_, &one, sizeof one);
}

void VncConnection::SendKey(quint32 keysym, bool down) {
    if (viewOnly_ || keysym == 0) {
        return;
    }
    Post([keysym, down](rfbClient* client) { SendKeyEvent(client, keysym, down ? TRUE : FALSE); },
         Outgoing::Key);
}

void VncConnection::SendPointer(QPoint position, int buttons) {
    if (viewOnly_) {
        return;
    }
    Post(
        [position, buttons](rfbClient* client) {
            SendPointerEvent(client, std::clamp(position.x(), 0, std::max(client->width - 1, 0)),
                             std::clamp(position.y(), 0, std::max(client->height - 1, 0)), buttons);
        },
        Outgoing::Pointer, buttons);
}

void VncConnection::SendClipboard(const QString& text) {
    if (viewOnly_) {
        return;
    }
    Post(
        [bytes = text.left(MaxCutText).toLatin1()](rfbClient* client) mutable {
            SendClientCutText(client, bytes.data(), static_cast<int>(bytes.size()));
        },
        Outgoing::Clipboard);
}

void VncConnection::OpenChat() {
    Post([](rfbClient* client) { TextChatOpen(client); });
}

void VncConnection::SendChat(const QString& text) {
    Post([bytes = text.left(MaxChatText).toUtf8()](rfbClient* client) mutable {
        TextChatSend(client, bytes.data());
    });
}

void VncConnection::SendFileTransfer(const QByteArray& message) {
    if (!connected_) {
        return;
    }
    queuedFileTransfer_ += message.size();
    Post([this, message](rfbClient* client) {
        WriteToRFBServer(client, message.constData(), static_cast<unsigned>(message.size()));
        queuedFileTransfer_ -= message.size();
    });
}

void VncConnection::RequestDesktopSize(QSize size) {
    if (size.isEmpty()) {
        return;
    }
    const auto width = static_cast<quint16>(std::min(size.width(), MaxSide));
    const auto height = static_cast<quint16>(std::min(size.height(), MaxSide));
    Post([this, width, height](rfbClient* client) {
        if (!screenLayouts_ || layout_ == nullptr) {
            Q_EMIT DesktopSizeRefused();
            return;
        }
        // SetDesktopSize with one screen over the whole desktop. libvncclient's own
        // SendExtDesktopSize names the screen from fields it stored in the wrong byte order.
        QByteArray message(8 + 16, '\0');
        uchar* bytes = reinterpret_cast<uchar*>(message.data());
        bytes[0] = rfbSetDesktopSize;
        qToBigEndian<quint16>(width, bytes + 2);
        qToBigEndian<quint16>(height, bytes + 4);
        bytes[6] = 1;
        qToBigEndian<quint32>(layout_->FirstScreenId(), bytes + 8);
        qToBigEndian<quint16>(width, bytes + 16);
        qToBigEndian<quint16>(height, bytes + 18);
        qToBigEndian<quint32>(layout_->FirstScreenFlags(), bytes + 20);
        WriteToRFBServer(client, message.data(), static_cast<unsigned>(message.size()));
    });
}

void VncConnection::ApplyLevels(rfbClient* client, int jpegQuality, int compressLevel) {
    if (jpegQuality >= 0 && jpegQuality <= 9) {
        client->appData.qualityLevel = jpegQuality;
        client->appData.enableJPEG = TRUE;
    }
    if (compressLevel >= 0 && compressLevel <= 9) {
        client->appData.compressLevel = compressLevel;
    }
}

void VncConnection::SetPicture(const QByteArray& encodings, int jpegQuality, int compressLevel) {
    Post([this, encodings, jpegQuality, compressLevel](rfbClient* client) {
        // The library keeps a pointer to the string, which must live as long as the connection.
        pictureEncodings_ = encodings;
        client->appData.encodingsString =
            pictureEncodings_.isEmpty() ? nullptr : pictureEncodings_.constData();
        ApplyLevels(client, jpegQuality, compressLevel);
        // The server takes the new order and levels for its next update.
        SetFormatAndEncodings(client);
    });
}

void VncConnection::CloseChat() {
    Post([](rfbClient* client) { TextChatClose(client); });
}
