#pragma once

#include "IpAddress.h"
#include "ProbeSockets.h"
#include "Reachability.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// The probes of one pass, all on the wire at once: every endpoint gets the alive probe (the 16
// bytes, unchanged) and its host one ICMP echo request, both sent together, and the answers are
// collected until the endpoint's deadline, one deadline after its probes left. Every endpoint
// waits at the same time as the others, so silent hosts share their wait; the sends are paced
// (SendPacer: sendRate datagrams a second, in bursts of at most sendBurst), so that no burst
// overflows a queue on the way or a receive buffer here, and the answers are read between two
// bursts. The pass's sockets are sized for its answers (ProbeSockets); where the system grants
// less, the bursts are smaller.
//
// An answer counts only for the endpoint (alive probe: address and port; echo: address, sequence
// number and this exchange's own payload) that it came from, and the sockets are the pass's own
// (ProbeSockets), so a late answer to an earlier pass never counts. A host's refusal of the probe's
// port (ICMP port unreachable from the host itself) counts as the host answering.
//
// Decisions: alive probe answered: Online, at once. Otherwise, at the deadline or as soon as the
// alive probe cannot be answered any more: HostUp when the host answered, Offline when an echo
// request went out and nothing came, Unknown when the system did not allow one. The echo request
// is sent at once rather than after the alive probe's deadline so that one deadline decides both.
//
// Run calls answer exactly once per endpoint, on the calling thread, unless stop() becomes true,
// which it looks at every 50 ms at least: then it returns false at once, leaving the rest
// unanswered.
class ProbeExchange {
public:
    struct Options {
        std::chrono::milliseconds deadline{1000};
        // Datagrams a second, and how many may leave back to back: 50,000 a second of minimum
        // Ethernet frames (84 bytes with preamble and gap) is 34 Mbit/s, a third of Fast Ethernet;
        // 10,000 hosts are probed within 0.4 s. docs/architecture.md says why.
        double sendRate = 50'000;
        std::size_t sendBurst = 50;
    };
    struct Endpoint {
        IpAddress address;
        std::uint16_t port = 0;
    };
    using Answer = std::function<void(std::size_t endpoint, Reachability reachability)>;

    ProbeExchange(ProbeSockets& sockets, Options options);

    // endpoints hold no duplicates.
    bool Run(const std::vector<Endpoint>& endpoints, const Answer& answer,
             const std::function<bool()>& stop);

private:
    ProbeSockets& sockets_;
    Options options_;
};
