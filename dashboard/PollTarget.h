#pragma once

#include <QString>

// One card's share of a poll pass: the session name under which the card is registered and the host
// that the reachability probe is aimed at. A copy, so the poll thread never touches a card.
struct PollTarget {
    QString name;
    QString host;

    bool operator==(const PollTarget&) const = default;
};
