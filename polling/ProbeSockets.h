#pragma once

#include <array>

// The sockets of one poll pass: per address family, a UDP socket for the alive probe and an ICMP
// echo socket, each opened on first use, non-blocking and closed on exec, all closed with the
// object.
//
// A pass gets sockets of its own, opened while the previous pass's are still open, so the system
// gives it a local port (and an echo identifier) that differs from the previous pass's: a late
// answer to the previous pass is delivered there, never to this pass. The alive socket reports the
// ICMP errors that come back for its datagrams on its error queue (IP_RECVERR), so a host that
// refuses the probe's port is known to be up without an echo request.
class ProbeSockets {
public:
    enum class Kind { Alive, Echo };

    ProbeSockets() = default;
    ~ProbeSockets();
    ProbeSockets(ProbeSockets&& other) noexcept;
    ProbeSockets& operator=(ProbeSockets&& other) noexcept;
    ProbeSockets(const ProbeSockets&) = delete;
    ProbeSockets& operator=(const ProbeSockets&) = delete;

    // The socket of that kind and family (AF_INET or AF_INET6), opened by the first call; -1 when
    // it cannot be opened, for echo typically because the system does not allow unprivileged echo
    // sockets to this user (net.ipv4.ping_group_range). A failure is not retried in this pass.
    int Get(Kind kind, int family);

private:
    struct Slot {
        int fd = -1;
        bool tried = false;
    };
    void CloseAll() noexcept;

    std::array<Slot, 4> slots_{};
};
