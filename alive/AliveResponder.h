#pragma once

#include "SourceLimiter.h"

#include <cstdint>
#include <string_view>
#include <system_error>

// Answers Corvisto Manager's alive probe on a server host, so that the dashboard shows the host
// online. A datagram holding exactly the 16 ASCII bytes "ZOLT_alive_check" is sent back unchanged
// to its sender; every other datagram is dropped. An answer is never larger than its request and
// goes only to the request's sender, so the responder cannot amplify traffic, and one source
// address gets a few answers a second at most (SourceLimiter), so that a datagram with a forged
// sender cannot set it and another echoing service answering each other without end.
//
// Contract: the constructor binds the UDP port on IPv4 and IPv6 through one dual-stack socket
// (IPv4 alone where the system has no IPv6) and throws std::system_error, naming the port, when it
// cannot, typically because the port is taken. Run answers datagrams on the calling thread until
// Stop is called. Stop may be called from any thread and from a signal handler, before or during
// Run; once it has been called, every Run returns at once. One thread runs Run at a time.
class AliveResponder {
public:
    // Port 0 lets the system choose a free port; Port tells which.
    explicit AliveResponder(std::uint16_t port,
                            SourceLimiter::Limits limits = SourceLimiter::Limits{});
    ~AliveResponder();
    AliveResponder(const AliveResponder&) = delete;
    AliveResponder& operator=(const AliveResponder&) = delete;

    std::uint16_t Port() const { return port_; }

    // Returns no error after Stop, or the error that made waiting for datagrams fail (a signal
    // that interrupts the wait is not one).
    std::error_code Run();
    void Stop() noexcept;

    // Whether a datagram is answered: exactly the probe bytes, from a port that a probe can come
    // from. Datagrams from the responder's own port or from a system port (below 1024) are not
    // answered: with a forged sender, two echoing services (two responders on the default port,
    // or a responder and an echo service) would otherwise bounce datagrams between them forever.
    static bool ShouldAnswer(std::string_view datagram, std::uint16_t senderPort,
                             std::uint16_t ownPort);

private:
    void AnswerOne();
    void CloseAll() noexcept;

    int socket_ = -1;
    int stopReader_ = -1;
    int stopWriter_ = -1;
    std::uint16_t port_ = 0;
    SourceLimiter limiter_;
};
