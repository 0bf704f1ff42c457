#pragma once

#include "AskpassChannel.h"

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

class QTimer;

// One session's tunnel: OpenSSH's own ssh, started with an argument vector (SshTunnelRules) and no
// shell, forwarding a Unix socket in the user's private folder to the session's VNC address on the
// gateway's side, so that ~/.ssh/config, jump hosts, identities, the agent and known_hosts behave
// as in a terminal. ssh's questions come through the askpass program to an AskpassChannel of this
// tunnel and are answered by its ask function; ssh never reads the terminal (it runs in a session
// of its own).
//
// Ready is reported once ssh's socket listens; Failed when the tunnel could not be set up or ssh
// ended (once for each build), and whenever ssh says that a connection through the forward failed
// on the gateway's side (the tunnel itself stands then); Failure() holds ssh's own last error line
// (or why ssh could not be started). ssh ends
// with this object (asked first, then killed), and with the manager's process, killed or not: it is
// started with a parent-death signal.
//
// UI thread only.
class SshTunnel : public QObject {
    Q_OBJECT

public:
    struct Setup {
        // As the session stores them.
        QString gateway;
        QString vncAddress;
        // The user's runtime folder ($XDG_RUNTIME_DIR); the sockets go into a private folder in it.
        QString runtimeFolder;
        QString askpassProgram;
        // ssh's configuration file instead of ~/.ssh/config, or empty.
        QString configFile;
        AskpassChannel::Ask ask;
    };

    explicit SshTunnel(Setup setup, QObject* parent = nullptr);
    ~SshTunnel() override;

    // Starts ssh; Ready or Failed follow, never from within this call. Call once.
    void Start();
    // Builds a tunnel that was started and whose ssh has ended again, on the same socket, so that
    // a viewer connecting there finds it once Ready follows (or Failed). Nothing while ssh runs.
    void Rebuild();
    // Whether ssh runs (setting the tunnel up, or holding it).
    bool Running() const;

    bool IsReady() const { return ready_ && !failed_; }
    bool HasFailed() const { return failed_; }
    // The socket the viewer connects to, once ready.
    QString SocketPath() const { return socketPath_; }
    QString Failure() const { return failure_; }
    // ssh's process id while it runs, else 0.
    qint64 ProcessId() const;

Q_SIGNALS:
    void Ready();
    void Failed();

private:
    void Fail(const QString& why);
    void Launch();
    void ReadErrors();
    void CheckListening();
    void Ended(int exitCode, QProcess::ExitStatus status);

    Setup setup_;
    // ssh's arguments, once Start has found the setup sound.
    QStringList arguments_;
    QString program_;
    QString socketPath_;
    AskpassChannel* channel_ = nullptr;
    QProcess* ssh_ = nullptr;
    QTimer* listenCheck_ = nullptr;
    QStringList errorLines_;
    QByteArray partialLine_;
    QString failure_;
    bool ready_ = false;
    bool failed_ = false;
};
