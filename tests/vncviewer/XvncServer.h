#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <chrono>

// TigerVNC's Xvnc on loopback, with a display and a port of its own and password
// authentication, for tests that need a real VNC server. The destructor kills it.
class XvncServer {
public:
    // Empty when Xvnc or vncpasswd is not installed.
    static QString MissingTool();

    // folder holds the password file; securityTypes as Xvnc's -SecurityTypes takes them;
    // extraArguments go to Xvnc as they stand.
    XvncServer(const QString& folder, const QByteArray& password,
               const QString& securityTypes = QStringLiteral("VncAuth"),
               const QStringList& extraArguments = {});
    ~XvncServer();
    XvncServer(const XvncServer&) = delete;
    XvncServer& operator=(const XvncServer&) = delete;

    // Starts it on a free display and port and waits until both answer; false when that failed
    // within a few seconds (Errors() tells why).
    bool Start();

    // Kills the server, as a crash or a power cut would.
    void Kill();
    // Starts it again on its display and port; false when that failed within a few seconds.
    bool Restart();
    // Whether it listens on its port, seen without connecting to it: a connection that ends
    // before a login counts against the address.
    bool Listening() const;

    // When the last start (or restart) first saw the server listen on its port: the moment it
    // began to accept connections, give or take one look.
    std::chrono::steady_clock::time_point ListeningSince() const { return listeningSince_; }

    int Display() const { return display_; }
    quint16 Port() const { return port_; }
    QString Errors() const { return errors_; }
    // Everything the server has logged so far.
    QString Log();

private:
    bool StartOn(int display, quint16 port);

    QString folder_;
    QByteArray password_;
    QString securityTypes_;
    QStringList extraArguments_;
    QProcess process_;
    int display_ = -1;
    quint16 port_ = 0;
    std::chrono::steady_clock::time_point listeningSince_;
    QString errors_;
    QString log_;
};
