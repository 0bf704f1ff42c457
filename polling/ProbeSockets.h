#pragma once

#include <array>
#include <cstddef>

// The sockets of one poll pass: per address family, a UDP socket for the alive probe and an ICMP
// echo socket, each opened on first use, non-blocking and closed on exec, all closed with the
// object.
//
// A pass gets sockets of its own, opened while the previous pass's are still open, so the system
// gives it a local port (and an echo identifier) that differs from the previous pass's: a late
// answer to the previous pass is delivered there, never to this pass. The alive socket reports the
// ICMP errors that come back for its datagrams on its error queue (IP_RECVERR), so a host that
// refuses the probe's port is known to be up without an echo request.
//
// Each socket asks for a receive buffer that holds an answer from every probe of the pass at once
// (AnswerBytes each), so that answers that come while the pass is busy sending wait to be read
// rather than being dropped; the system grants at most its own limit (net.core.rmem_max).
class ProbeSockets {
public:
    enum class Kind { Alive, Echo };
    // What a receive buffer is charged for one small datagram: 832 bytes on loopback here, up to
    // about 2 KiB where a network card's driver gives every packet a buffer of its own.
    static constexpr std::size_t AnswerBytes = 2048;

    ProbeSockets() = default;
    // Sockets for a pass that expects up to answers datagrams on each socket.
    explicit ProbeSockets(std::size_t answers)
        : answers_(answers) {}
    ~ProbeSockets();
    ProbeSockets(ProbeSockets&& other) noexcept;
    ProbeSockets& operator=(ProbeSockets&& other) noexcept;
    ProbeSockets(const ProbeSockets&) = delete;
    ProbeSockets& operator=(const ProbeSockets&) = delete;

    // The socket of that kind and family (AF_INET or AF_INET6), opened by the first call; -1 when
    // it cannot be opened, for echo typically because the system does not allow unprivileged echo
    // sockets to this user (net.ipv4.ping_group_range). A failure is not retried in this pass.
    int Get(Kind kind, int family);
    // How many answers the smallest receive buffer of the open sockets holds, as granted; the
    // answers expected when no socket is open.
    std::size_t ReceiveRoom() const;

private:
    struct Slot {
        int fd = -1;
        bool tried = false;
    };
    void CloseAll() noexcept;

    std::size_t answers_ = 0;
    std::array<Slot, 4> slots_{};
};
