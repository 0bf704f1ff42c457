#include "ProbeSockets.h"

#include <algorithm>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace {

// Beyond this a pass of any size gains nothing: the answers are read as they come.
constexpr std::size_t MaxReceiveBufferBytes = 16 << 20;

int Open(ProbeSockets::Kind kind, int family, std::size_t answers) {
    const int protocol = kind == ProbeSockets::Kind::Alive ? 0
                         : family == AF_INET               ? int{IPPROTO_ICMP}
                                                           : int{IPPROTO_ICMPV6};
    const int fd = socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
    if (fd < 0) {
        return fd;
    }
    const auto wanted =
        static_cast<int>(std::min(answers * ProbeSockets::AnswerBytes, MaxReceiveBufferBytes));
    int granted = 0;
    socklen_t length = sizeof(granted);
    if (getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &granted, &length) == 0 && granted < wanted) {
        // The system doubles what it is asked for, for its own bookkeeping, and caps it.
        const int asked = wanted / 2;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &asked, sizeof(asked));
    }
    if (kind == ProbeSockets::Kind::Echo) {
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
    : answers_(other.answers_)
    , slots_(std::exchange(other.slots_, {})) {}

ProbeSockets& ProbeSockets::operator=(ProbeSockets&& other) noexcept {
    if (this != &other) {
        CloseAll();
        answers_ = other.answers_;
        slots_ = std::exchange(other.slots_, {});
    }
    return *this;
}

int ProbeSockets::Get(Kind kind, int family) {
    Slot& slot = slots_[(kind == Kind::Echo ? 2 : 0) + (family == AF_INET6 ? 1 : 0)];
    if (!slot.tried) {
        slot.tried = true;
        slot.fd = Open(kind, family, answers_);
    }
    return slot.fd;
}

std::size_t ProbeSockets::ReceiveRoom() const {
    std::size_t room = answers_;
    bool open = false;
    for (const Slot& slot : slots_) {
        int bytes = 0;
        socklen_t length = sizeof(bytes);
        if (slot.fd >= 0 && getsockopt(slot.fd, SOL_SOCKET, SO_RCVBUF, &bytes, &length) == 0) {
            const std::size_t held = static_cast<std::size_t>(bytes) / AnswerBytes;
            room = open ? std::min(room, held) : held;
            open = true;
        }
    }
    return room;
}

void ProbeSockets::CloseAll() noexcept {
    for (Slot& slot : slots_) {
        if (slot.fd >= 0) {
            close(slot.fd);
        }
        slot = {};
    }
}
