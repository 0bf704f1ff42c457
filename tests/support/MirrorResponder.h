#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

// Stands for many responders on many hosts at once: one UDP socket on every IPv4 address of the
// machine (the whole of 127/8 is local) that sends every datagram back unchanged from the very
// address it was sent to, as a corvisto-alive on each of those hosts would. Its receive buffer is
// as large as the system grants (forced where the user may), so that a burst of probes is
// answered in full: a loss is then the prober's, never this fixture's.
//
// Answers on its own thread from construction to destruction. Throws std::runtime_error when the
// socket cannot be bound.
class MirrorResponder {
public:
    MirrorResponder();
    ~MirrorResponder();
    MirrorResponder(const MirrorResponder&) = delete;
    MirrorResponder& operator=(const MirrorResponder&) = delete;

    std::uint16_t Port() const { return port_; }
    // Datagrams answered so far.
    std::size_t Answered() const { return answered_; }

private:
    void Serve();

    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> running_{true};
    std::atomic<std::size_t> answered_{0};
    std::thread thread_;
};
