#pragma once

#include "Reachability.h"

#include <QString>

// One card's share of a poll pass: the session name under which the card is registered and the
// address that the check is aimed at. A copy, so the poll thread never touches a card.
struct PollTarget {
    QString name;
    // The host value, the repeater's address for a repeater session, or the SSH gateway's host
    // for a session through a tunnel.
    QString host;
    ProbeRoute route = ProbeRoute::Direct;

    bool operator==(const PollTarget&) const = default;
};
