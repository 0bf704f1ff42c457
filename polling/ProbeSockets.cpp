#include "ProbeSockets.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace {

int Open(ProbeSockets::Kind kind, int family) {
    const int protocol = kind == ProbeSockets::Kind::Alive ? 0
                         : family == AF_INET               ? int{IPPROTO_ICMP}
                                                           : int{IPPROTO_ICMPV6};
    const int fd = socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
    if (fd < 0 || kind == ProbeSockets::Kind::Echo) {
        return fd;
    }
    const int on = 1;
    if (family == AF_INET) {
        setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof(on));
    } else {
        setsockopt(fd, IPPROTO_IPV6, IPV6_RECVERR, &on, sizeof(on));
    }
    return fd;
}

} // namespace

ProbeSockets::~ProbeSockets() {
    CloseAll();
}

ProbeSockets::ProbeSockets(ProbeSockets&& other) noexcept
    : slots_(std::exchange(other.slots_, {})) {}

ProbeSockets& ProbeSockets::operator=(ProbeSockets&& other) noexcept {
    if (this != &other) {
        CloseAll();
        slots_ = std::exchange(other.slots_, {});
    }
    return *this;
}

int ProbeSockets::Get(Kind kind, int family) {
    Slot& slot = slots_[(kind == Kind::Echo ? 2 : 0) + (family == AF_INET6 ? 1 : 0)];
    if (!slot.tried) {
        slot.tried = true;
        slot.fd = Open(kind, family);
    }
    return slot.fd;
}

void ProbeSockets::CloseAll() noexcept {
    for (Slot& slot : slots_) {
        if (slot.fd >= 0) {
            close(slot.fd);
        }
        slot = {};
    }
}
