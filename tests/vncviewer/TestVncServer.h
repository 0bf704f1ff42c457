#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// The tests' own libvncserver-based server on loopback, for what Xvnc does not offer: several
// remote screens, text chat and file transfer. No authentication. The destructor ends it.
class TestVncServer {
public:
    // arguments: the server's options besides the port, e.g. {"--screens", "300x200+0+0"}.
    explicit TestVncServer(const QStringList& arguments);
    ~TestVncServer();
    TestVncServer(const TestVncServer&) = delete;
    TestVncServer& operator=(const TestVncServer&) = delete;

    // Starts it on a free port and waits until it accepts connections; false when it did not
    // within a few seconds (Output() tells why).
    bool Start();

    quint16 Port() const { return port_; }
    QString Address() const;
    // All the server printed so far.
    QString Output();
    // Waits until the server printed this line.
    bool WaitForLine(const QString& line);

private:
    QStringList arguments_;
    QProcess process_;
    quint16 port_ = 0;
    QString output_;
};
