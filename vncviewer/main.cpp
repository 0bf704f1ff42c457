#include "CommandLine.h"
#include "ControlChannel.h"
#include "DialogProgram.h"
#include "DisplayPlatform.h"
#include "Encodings.h"
#include "ProcessPrivacy.h"
#include "ProtocolHandler.h"
#include "SessionControls.h"
#include "ViewerWindow.h"
#include "VncConnection.h"
#include "X11Bridge.h"

#include <QCoreApplication>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

// Only as the sole argument: in the command line that the manager builds, a host, a password or a
// user name may be spelt like these.
std::optional<int> AnswerInformationRequest(int argc, char* argv[]) {
    if (argc != 2)
        return std::nullopt;
    if (std::strcmp(argv[1], "--help") == 0) {
        std::printf("%s       vncviewer --help | --version\n",
                    CommandLine::Usage().toLocal8Bit().constData());
        return 0;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("vncviewer (Corvisto Manager) %s\n", CORVISTO_VERSION);
        return 0;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char* argv[]) {
    ProcessPrivacy::CloseToOthers();
    // A reader that has gone (the manager, the dialogs program, a server) is seen as a write that
    // fails, on every thread, not as a signal that ends the viewer. Set before any thread exists.
    std::signal(SIGPIPE, SIG_IGN);
    if (const std::optional<int> answered = AnswerInformationRequest(argc, argv))
        return *answered;
    QStringList words;
    for (int index = 1; index < argc; ++index) {
        words << QString::fromLocal8Bit(argv[index]);
    }
    CommandLine::Result parsed = CommandLine::Parse(words);
    // Other local users can read the process list: a password given there by hand leaves it at
    // once. The manager never puts one there.
    if (parsed.passwordWord >= 0) {
        CommandLine::Scrub(argv[parsed.passwordWord + 1]);
    }
    if (!parsed.error.isEmpty()) {
        std::fprintf(stderr, "vncviewer: %s\n%s", parsed.error.toLocal8Bit().constData(),
                     CommandLine::Usage().toLocal8Bit().constData());
        return 2;
    }
    if (parsed.options.passwordDescriptor >= 0) {
        std::optional<QString> password =
            CommandLine::ReadPassword(parsed.options.passwordDescriptor);
        if (!password) {
            std::fprintf(stderr, "vncviewer: the password could not be read from descriptor %d\n",
                         parsed.options.passwordDescriptor);
            return 2;
        }
        parsed.options.password = *password;
    }
    const ViewerOptions& options = parsed.options;

    if (DisplayPlatform::Apply() == DisplayPlatform::Choice::NoXServer) {
        std::fprintf(stderr, "vncviewer: %s\n", DisplayPlatform::NoXServerText);
        return 1;
    }
    // Qt reads options of its own from the command line; ours, the password among them, are
    // not for it.
    int qtArgc = 1;
    QCoreApplication application(qtArgc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vncviewer"));

    VncConnection connection;
    ViewerWindow window(options, connection);
    if (window.WindowId() == 0) {
        std::fprintf(stderr, "vncviewer: cannot open the X display\n");
        return 1;
    }
    X11Bridge bridge(window);
    if (options.parentWindow != 0 && !bridge.EmbedInto(options.parentWindow)) {
        std::fprintf(stderr, "vncviewer: there is no window %u to show the session in\n",
                     options.parentWindow);
        return 2;
    }
    const QString prefix = QStringLiteral("vnc_");
    ProtocolHandler handler(window, connection, bridge,
                            options.className.startsWith(prefix)
                                ? options.className.mid(prefix.size())
                                : options.className);
    SessionControls controls(window, connection, bridge);
    // What the settings dialog starts from: the command line's choices, else the defaults every
    // new session has.
    handler.SetPicture(
        {options.encoding.isEmpty() ? QStringLiteral("tight") : options.encoding.toLower(),
         options.jpegQuality >= 0 ? options.jpegQuality : 8,
         options.compressLevel >= 0 ? options.compressLevel : 3});
    QObject::connect(&handler, &ProtocolHandler::PictureChanged, &controls,
                     &SessionControls::ReportPicture);
    QObject::connect(&window, &ViewerWindow::Clicked, &bridge, &X11Bridge::TakeFocus);
    // A manager looks for the window by its class: named only as it is shown, it is found once
    // it has the picture and the remote screens to tell about.
    QObject::connect(&window, &ViewerWindow::Revealing, &bridge,
                     [&bridge, &options] { bridge.SetClass(options.className); });
    window.ShowWhenReady();

    VncConnection::Settings settings;
    settings.host = options.host;
    settings.port = options.port;
    settings.repeaterId = options.viaRepeater ? options.repeaterId : QString();
    settings.password = options.password;
    settings.user = options.user;
    settings.encodings = Encodings::For(options.encoding);
    settings.jpegQuality = options.jpegQuality;
    settings.compressLevel = options.compressLevel;
    settings.cursorShapes = options.cursor != ViewerOptions::Cursor::LocalOnly;
    settings.encryptedOnly = !options.encryptionPlugin.isEmpty();
    if (const QString anchors = qEnvironmentVariable("CORVISTO_VIEWER_CA_FILE");
        !anchors.isEmpty()) {
        settings.trustFile = anchors;
    }
    // A manager's viewer reports each state of its connection and its question about a
    // certificate, connects again when asked, and ends with its manager, whose end closes the
    // channel.
    ControlChannel control(options.controlDescriptor);
    // Asked on the connection's thread, which waits for the answer: the dialog program is the
    // UI thread's.
    // While it waits, the connection's thread cannot be ended: a request to connect again waits
    // for the answer. The manager leaves the keyboard to the question meanwhile, which is kept
    // above the window the session shows in, the manager's when embedded, so that a window
    // manager takes it for that window's dialog and gives it the focus.
    bool asking = false;
    settings.askTrust = [&bridge, &control,
                         &asking](const CertificateTrust::Certificate& certificate) {
        CertificateTrust::Answer answer = CertificateTrust::Answer::Cancel;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [&] {
                asking = true;
                control.Send(ConnectionMessage::Question{true});
                answer = DialogProgram::Ask(certificate, bridge.TopLevelWindow());
                asking = false;
                control.Send(ConnectionMessage::Question{false});
            },
            Qt::BlockingQueuedConnection);
        return answer;
    };
    constexpr std::array<std::pair<VncConnection::State, ConnectionMessage::State>, 9> Reported{{
        {VncConnection::State::Connecting, ConnectionMessage::State::Connecting},
        {VncConnection::State::Connected, ConnectionMessage::State::Connected},
        {VncConnection::State::Refused, ConnectionMessage::State::Refused},
        {VncConnection::State::Unreachable, ConnectionMessage::State::Unreachable},
        {VncConnection::State::Failed, ConnectionMessage::State::Failed},
        {VncConnection::State::AuthenticationFailed,
         ConnectionMessage::State::AuthenticationFailed},
        {VncConnection::State::CertificateRefused, ConnectionMessage::State::CertificateRefused},
        {VncConnection::State::EncryptionRefused, ConnectionMessage::State::EncryptionRefused},
        {VncConnection::State::Lost, ConnectionMessage::State::Lost},
    }};
    QObject::connect(&connection, &VncConnection::StateChanged, &control,
                     [&](VncConnection::State state, const QString& detail) {
                         for (const auto& [own, reported] : Reported) {
                             if (own == state)
                                 control.Send(ConnectionMessage::StateReport{
                                     reported, ViewerWindow::StatusText(state, detail),
                                     connection.AskedForUser()});
                         }
                     });
    QObject::connect(&control, &ControlChannel::Received, &connection,
                     [&](const ConnectionMessage::Message& message) {
                         const auto* request = std::get_if<ConnectionMessage::Connect>(&message);
                         if (request == nullptr || asking)
                             return;
                         if (request->user)
                             settings.user = *request->user;
                         if (request->password)
                             settings.password = *request->password;
                         connection.Start(settings);
                     });
    QObject::connect(&control, &ControlChannel::Closed, &QCoreApplication::quit);
    connection.Start(settings);

    const int result = QCoreApplication::exec();
    connection.Stop();
    return result;
}
