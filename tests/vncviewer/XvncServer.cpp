#include "XvncServer.h"

#include "LoopbackSocket.h"
#include "WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpSocket>
#include <xcb/xcb.h>

namespace {

constexpr int Attempts = 5;
constexpr auto StartTimeout = std::chrono::seconds(10);

bool DisplayAnswers(int display) {
    const QByteArray name = ":" + QByteArray::number(display);
    xcb_connection_t* connection = xcb_connect(name.constData(), nullptr);
    const bool answers = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return answers;
}

bool PortAnswers(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    return socket.waitForConnected(200);
}

bool DisplayLooksFree(int display) {
    return !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(display)) &&
           !QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display));
}

} // namespace

QString XvncServer::MissingTool() {
    for (const char* tool : {"Xvnc", "vncpasswd"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            return QString::fromLatin1(tool);
        }
    }
    return {};
}

XvncServer::XvncServer(const QString& folder, const QByteArray& password,
                       const QString& securityTypes, const QStringList& extraArguments)
    : folder_(folder)
    , password_(password)
    , securityTypes_(securityTypes)
    , extraArguments_(extraArguments) {}

XvncServer::~XvncServer() {
    if (process_.state() != QProcess::NotRunning) {
        // Killed outright, Xvnc leaves its display's lock file and socket behind, and a machine
        // that has run the tests often enough has no display left that looks free.
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
}

bool XvncServer::Start() {
    QProcess encoder;
    encoder.start(QStringLiteral("vncpasswd"), {QStringLiteral("-f")});
    encoder.write(password_ + '\n');
    encoder.closeWriteChannel();
    if (!encoder.waitForFinished(5000) || encoder.exitCode() != 0) {
        errors_ = QStringLiteral("vncpasswd failed");
        return false;
    }
    QFile file(QDir(folder_).filePath(QStringLiteral("passwd")));
    if (!file.open(QIODevice::WriteOnly) || file.write(encoder.readAllStandardOutput()) <= 0) {
        errors_ = QStringLiteral("cannot write the password file");
        return false;
    }
    file.close();

    // Displays taken, or left locked by servers that were killed, are skipped without counting as
    // an attempt: on a machine that has run many tests they can be most of the range.
    constexpr int FirstDisplay = 40;
    constexpr int Displays = 960;
    const int start = static_cast<int>(QRandomGenerator::global()->bounded(Displays));
    int attempts = 0;
    for (int offset = 0; offset < Displays && attempts < Attempts; ++offset) {
        const int display = FirstDisplay + (start + offset) % Displays;
        if (!DisplayLooksFree(display))
            continue;
        ++attempts;
        if (StartOn(display, LoopbackSocket::FreeTcpPort()))
            return true;
    }
    return false;
}

bool XvncServer::StartOn(int display, quint16 port) {
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(QStringLiteral("Xvnc"),
                   QStringList{QStringLiteral(":%1").arg(display), QStringLiteral("-localhost"),
                               QStringLiteral("-interface"), QStringLiteral("127.0.0.1"),
                               QStringLiteral("-rfbport"), QString::number(port),
                               QStringLiteral("-SecurityTypes"), securityTypes_,
                               QStringLiteral("-PasswordFile"),
                               QDir(folder_).filePath(QStringLiteral("passwd")),
                               QStringLiteral("-geometry"), QStringLiteral("800x600"),
                               QStringLiteral("-depth"), QStringLiteral("24")} +
                       extraArguments_);
    if (!process_.waitForStarted(5000)) {
        errors_ += QStringLiteral("Xvnc did not start. ");
        return false;
    }
    const bool ready = WaitUntil(
        [&] {
            return process_.state() != QProcess::Running ||
                   (PortAnswers(port) && DisplayAnswers(display));
        },
        StartTimeout);
    if (ready && process_.state() == QProcess::Running) {
        display_ = display;
        port_ = port;
        return true;
    }
    errors_ += QStringLiteral("Xvnc on :%1 did not answer: %2\n")
                   .arg(display)
                   .arg(QString::fromLocal8Bit(process_.readAll()));
    process_.kill();
    process_.waitForFinished(5000);
    return false;
}

QString XvncServer::Log() {
    log_ += QString::fromLocal8Bit(process_.readAll());
    return log_;
}
