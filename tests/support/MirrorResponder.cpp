#include "MirrorResponder.h"

#include <array>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int ReceiveBufferBytes = 64 << 20;

} // namespace

MirrorResponder::MirrorResponder()
    : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    const int on = 1;
    if (fd_ < 0 || setsockopt(fd_, IPPROTO_IP, IP_PKTINFO, &on, sizeof(on)) != 0 ||
        bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        if (fd_ >= 0) {
            close(fd_);
        }
        throw std::runtime_error("cannot bind the responders' UDP socket");
    }
    if (setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &ReceiveBufferBytes,
                   sizeof(ReceiveBufferBytes)) != 0) {
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &ReceiveBufferBytes, sizeof(ReceiveBufferBytes));
    }
    socklen_t length = sizeof(address);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
}

MirrorResponder::~MirrorResponder() {
    running_ = false;
    thread_.join();
    close(fd_);
}

void MirrorResponder::Serve() {
    std::array<char, 2048> payload{};
    alignas(cmsghdr) std::array<char, 256> control{};
    while (running_) {
        pollfd waiter{fd_, POLLIN, 0};
        if (poll(&waiter, 1, 50) <= 0) {
            continue;
        }
        for (;;) {
            sockaddr_in sender{};
            iovec vector{payload.data(), payload.size()};
            msghdr message{};
            message.msg_name = &sender;
            message.msg_namelen = sizeof(sender);
            message.msg_iov = &vector;
            message.msg_iovlen = 1;
            message.msg_control = control.data();
            message.msg_controllen = control.size();
            const ssize_t received = recvmsg(fd_, &message, 0);
            if (received < 0) {
                break;
            }
            vector.iov_len = static_cast<std::size_t>(received);
            // The packet information names the address the datagram went to; sent back with it,
            // the answer leaves from that address.
            for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
                 header = CMSG_NXTHDR(&message, header)) {
                if (header->cmsg_level == IPPROTO_IP && header->cmsg_type == IP_PKTINFO) {
                    auto* info = reinterpret_cast<in_pktinfo*>(CMSG_DATA(header));
                    info->ipi_spec_dst = info->ipi_addr;
                    info->ipi_ifindex = 0;
                }
            }
            ssize_t sent = -1;
            // A full send buffer only delays an answer.
            while ((sent = sendmsg(fd_, &message, 0)) < 0 &&
                   (errno == EAGAIN || errno == ENOBUFS || errno == EINTR) && running_) {
                pollfd writable{fd_, POLLOUT, 0};
                poll(&writable, 1, 1);
            }
            if (sent == received) {
                ++answered_;
            }
        }
    }
}
