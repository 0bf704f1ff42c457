#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <thread>
#include <vector>

// A VNC server of the tests' own on 127.0.0.1 that plays a fixed script on the first connection and
// then keeps it open until it is destroyed, sending nothing more, or the bytes of trickle one at a
// time, one every TrickleStep, reading nothing: a server that stalls where no real one can be made
// to, or holds its client inside one message without ever going silent long enough to be cut off.
// Every wait of its thread ends when the server is destroyed.
class HostileServer {
public:
    struct Step {
        QByteArray send;
        // Bytes read from the viewer after sending, before the next step.
        int receive = 0;
    };

    static constexpr int TrickleStepMs = 100;

    explicit HostileServer(std::vector<Step> script, QByteArray trickle = {});
    ~HostileServer();
    HostileServer(const HostileServer&) = delete;
    HostileServer& operator=(const HostileServer&) = delete;

    quint16 Port() const { return port_; }

    // A complete RFB 3.8 handshake without security, for a 64x48 screen of 32-bit pixels.
    static std::vector<Step> Handshake();

private:
    void Run(std::vector<Step> script, const QByteArray& trickle);
    // False once the server is being destroyed or the viewer has gone.
    bool WaitFor(int descriptor, short events) const;

    int listener_ = -1;
    int stop_ = -1;
    quint16 port_ = 0;
    std::thread thread_;
};
