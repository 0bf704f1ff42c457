#pragma once

#include "UdpClient.h"

#include <QString>
#include <cstdint>

// The UDP alive probe: does a VNC server answer at a card's address? One datagram holding the 16
// ASCII bytes "ZOLT_alive_check" goes to the host, on port 5900 unless the address names another;
// the host is reachable when the same 16 bytes come back from that address and port within
// 1000 ms.
//
// Thread contract: Probe runs on the poll thread only, never on the UI thread, because it blocks
// for up to a second plus the time the system's resolver needs. One probe runs at a time, so the
// object holds no lock; callers must not probe one object from two threads at once. Instance may
// be called from any thread: the process-wide object is created by the first call and never
// destroyed, so a probe still in flight while the process ends cannot meet a destroyed object.
// Objects of the class's own (in tests, say) are independent of Instance and of each other.
class TDMUdpPoll {
public:
    struct HostAndPort {
        QString host;
        std::uint16_t port = 0;
    };

    static TDMUdpPoll& Instance();

    // Splits a card's host value "Host[:port]" at its first colon. Without a colon the port is
    // 5900. The port text is a decimal integer in the range of a 32-bit int, with an optional
    // minus sign and nothing else (no blanks, no plus sign, no other base); its low 16 bits are
    // the port. An empty port text, or one that is not such a number, gives port 0.
    static HostAndPort SplitAddress(const QString& hostAddress);

    // True only when exactly the 16 probe bytes came back in time from the address and port that
    // hostAddress names. Every failure is false, and nothing is thrown or logged: an empty host
    // (answered at once, without resolving or sending), a name that does not resolve to an IPv4
    // address, a failed send, silence, a wrong or late reply, or a reply from another sender. All
    // probes of one object leave from the same local port.
    bool Probe(const QString& hostAddress);

private:
    UdpClient udpClient_;
};
