#include "HostileServer.h"

#include <QtEndian>
#include <arpa/inet.h>
#include <array>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

HostileServer::HostileServer(std::vector<Step> script, QByteArray trickle)
    : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    , stop_(::eventfd(0, EFD_CLOEXEC)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        ::listen(listener_, 1) == 0 &&
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port_ = ntohs(address.sin_port);
    }
    thread_ =
        std::thread([this, script = std::move(script), trickle = std::move(trickle)]() mutable {
            Run(std::move(script), trickle);
        });
}

HostileServer::~HostileServer() {
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t written = ::write(stop_, &one, sizeof one);
    thread_.join();
    ::close(listener_);
    ::close(stop_);
}

std::vector<HostileServer::Step> HostileServer::Handshake() {
    QByteArray serverInit(24, '\0');
    qToBigEndian<quint16>(64, serverInit.data());
    qToBigEndian<quint16>(48, serverInit.data() + 2);
    // 32 bits a pixel, depth 24, little-endian true colour, 255 levels each, red at 16.
    const std::array<char, 16> format{32, 24,        0,  1, 0, char(255), 0, char(255),
                                      0,  char(255), 16, 8, 0, 0,         0, 0};
    std::copy(format.begin(), format.end(), serverInit.data() + 4);
    qToBigEndian<quint32>(4, serverInit.data() + 20);
    serverInit += "Test";
    return {
        {"RFB 003.008\n", 12},
        // One security type, None.
        {QByteArray("\x01\x01", 2), 1},
        // Security result OK; the viewer answers with its ClientInit.
        {QByteArray(4, '\0'), 1},
        {serverInit, 0},
    };
}

bool HostileServer::WaitFor(int descriptor, short events) const {
    std::array<pollfd, 2> waits{pollfd{descriptor, events, 0}, pollfd{stop_, POLLIN, 0}};
    while (::poll(waits.data(), waits.size(), -1) < 0) {
    }
    return waits[1].revents == 0 && waits[0].revents != 0;
}

void HostileServer::Run(std::vector<Step> script, const QByteArray& trickle) {
    if (!WaitFor(listener_, POLLIN))
        return;
    const int viewer = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (viewer < 0)
        return;
    for (const Step& step : script) {
        if (::send(viewer, step.send.constData(), static_cast<std::size_t>(step.send.size()),
                   MSG_NOSIGNAL) != step.send.size())
            break;
        std::array<char, 256> received{};
        int remaining = step.receive;
        while (remaining > 0 && WaitFor(viewer, POLLIN)) {
            const ssize_t got = ::recv(viewer, received.data(),
                                       std::min<std::size_t>(received.size(), remaining), 0);
            if (got <= 0)
                break;
            remaining -= static_cast<int>(got);
        }
    }
    // Holds the connection, reading nothing, until the test ends.
    std::array<pollfd, 1> stop{pollfd{stop_, POLLIN, 0}};
    qsizetype sent = 0;
    for (;;) {
        const int woken =
            ::poll(stop.data(), stop.size(), sent < trickle.size() ? TrickleStepMs : -1);
        if (woken > 0)
            break;
        if (woken == 0 &&
            ::send(viewer, trickle.constData() + sent, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1)
            ++sent;
    }
    ::close(viewer);
}
