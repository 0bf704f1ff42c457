#pragma once

#include <QString>

// What one poll pass learnt of a card's host.
enum class Reachability {
    // The alive probe came back: a responder runs there, so the VNC server's host is up and
    // watched.
    Online,
    // The host itself answered (an echo reply, or its refusal of the probe's port) but nothing
    // answered the alive probe; a repeater's host that answers anything is this too.
    HostUp,
    // Nothing answered.
    Offline,
    // Nothing answered the alive probe, and this system does not let the program send echo
    // requests, so whether the host is up is not known.
    Unknown,
};

// What a card's check is aimed at.
enum class ProbeRoute {
    // The session's own host.
    Direct,
    // The repeater a repeater session connects through.
    Repeater,
    // The SSH gateway of a session through a tunnel: the VNC address behind it is never probed.
    SshGateway,
};

// The card's tooltip for an answer: which kind of answer was seen, and where.
QString ReachabilityToolTip(Reachability reachability, ProbeRoute route);
