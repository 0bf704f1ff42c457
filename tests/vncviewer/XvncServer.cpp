#include "XvncServer.h"

#include "LoopbackSocket.h"
#include "WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <cerrno>
#include <csignal>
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

// Seen without connecting: a connection that ends before a login counts against the address.
bool ListeningOn(quint16 port) {
    // Lines of "sl local_address rem_address st ...", addresses as hex IP:port; 0A is LISTEN.
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QByteArray local = ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 3 && fields[1].endsWith(local) && fields[3] == "0A")
            return true;
    }
    return false;
}

bool DisplayLooksFree(int display) {
    QFile lock(QStringLiteral("/tmp/.X%1-lock").arg(display));
    if (lock.open(QIODevice::ReadOnly)) {
        // A server that was killed leaves its lock and socket behind; the next X server to start
        // on the display takes over a lock whose process has gone. Counting such displays as
        // taken would, after enough killed servers, leave none.
        bool number = false;
        const qint64 pid = lock.readAll().trimmed().toLongLong(&number);
        return number && pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
    }
    return !lock.exists() && !QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display));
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
    // Asked to end, the server removes its lock and socket; killed, it leaves them behind.
    if (process_.state() != QProcess::NotRunning) {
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
    listeningSince_ = {};
    const bool ready = WaitUntil(
        [&] {
            if (process_.state() != QProcess::Running)
                return true;
            if (listeningSince_ == std::chrono::steady_clock::time_point{}) {
                if (!ListeningOn(port))
                    return false;
                listeningSince_ = std::chrono::steady_clock::now();
            }
            return DisplayAnswers(display);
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

void XvncServer::Kill() {
    log_ += QString::fromLocal8Bit(process_.readAll());
    process_.kill();
    process_.waitForFinished(5000);
}

bool XvncServer::Restart() {
    log_ += QString::fromLocal8Bit(process_.readAll());
    return StartOn(display_, port_);
}

bool XvncServer::Listening() const {
    return ListeningOn(port_);
}

QString XvncServer::Log() {
    log_ += QString::fromLocal8Bit(process_.readAll());
    return log_;
}
