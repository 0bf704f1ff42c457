#pragma once

#include <QString>

// One card's share of a poll pass: the session name under which the card is registered and the
// address that the check is aimed at. A copy, so the poll thread never touches a card.
struct PollTarget {
    QString name;
    // The host value, or the repeater's address for a repeater session.
    QString host;
    bool viaRepeater = false;

    bool operator==(const PollTarget&) const = default;
};
