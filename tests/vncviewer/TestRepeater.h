#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

// A repeater of the test's own, on loopback: greets the viewer as repeaters do, takes its
// 250-byte block, then relays both ways to the VNC server. Runs on the test's event loop.
class TestRepeater : public QObject {
public:
    explicit TestRepeater(quint16 serverPort);

    quint16 Port() const { return server_.serverPort(); }
    // The block the viewer sent; empty until all 250 bytes have arrived.
    QByteArray Block() const { return block_.size() == 250 ? block_ : QByteArray(); }

private:
    void Accept();
    void FromViewer();

    quint16 serverPort_;
    QTcpServer server_;
    QPointer<QTcpSocket> viewer_;
    QTcpSocket toServer_;
    QByteArray block_;
};
