#pragma once

#include "NameResolver.h"
#include "ProbeExchange.h"
#include "ProbeSockets.h"
#include "Reachability.h"

#include <QString>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// The reachability check of the poll pass: does a VNC server answer at a card's address, and if
// not, is its host at least up? For every target one UDP datagram holding the 16 ASCII bytes
// "ZOLT_alive_check" goes to the host, on port 5900 unless the address names another (the alive
// probe, answered by corvisto-alive, which sends the same 16 bytes back), and one ICMP echo
// request goes to the host where the system allows it (ProbeExchange). All targets of a pass are
// probed at once, so a pass takes about one deadline, not one per silent host. No TCP connection
// is ever opened: a VNC server counts connections that end before a login as failed logins and
// locks the client out after a few.
//
// Thread contract: ProbeAll runs on the poll thread only, never on the UI thread; one pass runs at
// a time on an object, so it holds no lock. Instance may be called from any thread: the
// process-wide object is created by the first call and never destroyed, so a pass still in flight
// while the process ends cannot meet a destroyed object. Objects of the class's own (in tests,
// say) are independent of Instance and of each other.
class TDMUdpPoll {
public:
    struct HostAndPort {
        QString host;
        std::uint16_t port = 0;
    };
    struct Target {
        // A card's host value, "Host[:port]".
        QString address;
        // A repeater session is checked at its repeater's address, where an answer tells only
        // that the repeater's host is up: it never reads as Online.
        bool viaRepeater = false;
    };
    struct Options {
        std::chrono::milliseconds deadline{1000};
        // The pace of the sends (ProbeExchange::Options).
        double sendRate = ProbeExchange::Options{}.sendRate;
        std::size_t sendBurst = ProbeExchange::Options{}.sendBurst;
        // Names still unresolved by then count as not answering in this pass.
        std::chrono::milliseconds resolveLimit{1500};
        NameResolver::Lookup lookup = NameResolver::SystemLookup;
    };
    using Answer = std::function<void(std::size_t target, Reachability reachability)>;

    static TDMUdpPoll& Instance();

    TDMUdpPoll();
    explicit TDMUdpPoll(Options options);

    // Splits a card's host value "Host[:port]" at its first colon. Without a colon the port is
    // 5900. The port text is a decimal integer in the range of a 32-bit int, with an optional
    // minus sign and nothing else (no blanks, no plus sign, no other base); its low 16 bits are
    // the port. An empty port text, or one that is not such a number, gives port 0.
    static HostAndPort SplitAddress(const QString& hostAddress);

    // One pass: calls answer once for every target, on this thread, as soon as the target is
    // decided (an empty host, a name that does not resolve, port 0: Offline, or HostUp when the
    // host answers the echo). Targets that share an address share their probes. Returns false,
    // leaving targets unanswered, when stop() became true; it is looked at every 50 ms at least,
    // so a pass ends within about that of a stop request. Never throws or logs.
    bool ProbeAll(const std::vector<Target>& targets, const Answer& answer,
                  const std::function<bool()>& stop);

private:
    Options options_;
    NameResolver resolver_;
    // The previous pass's sockets, kept open until this pass has opened its own.
    ProbeSockets previousSockets_;
};
