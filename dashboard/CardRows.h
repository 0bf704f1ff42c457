#pragma once

#include "CardFilter.h"

#include <QList>
#include <QString>

class SessionCard;

// What the dashboard shows, row by row in its order: the "Create new session" tile first, then
// every card that the filter keeps, in the order the cards came (file order at start-up, a new
// session last). A row is of a kind, so that rows of other kinds can join the tile and the cards.
// A plain list of pointers: it owns no card and knows no widget. UI thread.
class CardRows {
public:
    enum class Kind { Tile, Card };
    struct Row {
        Kind kind;
        // The card of a Card row; nullptr for the tile.
        SessionCard* card = nullptr;

        bool operator==(const Row&) const = default;
    };
    struct Count {
        int shown = 0;
        int total = 0;
    };

    // Adds card after the cards there. Each card is appended once.
    void Append(SessionCard* card);
    // Takes card out, for good: it is being removed or destroyed. False when it was not listed.
    bool Drop(const SessionCard* card);
    // Every card listed, shown or not, in order.
    const QList<SessionCard*>& Cards() const { return cards_; }

    // From now on only the cards that a CardFilter of text keeps are shown.
    void SetFilter(const QString& text);
    // The rows shown, the tile first. Worked out again after a change, when asked.
    const QList<Row>& Rows() const;
    // How many cards are shown, of how many listed.
    Count Counted() const;
    // The row that shows card; -1 when it is not shown.
    int RowOf(const SessionCard* card) const;

private:
    QList<SessionCard*> cards_;
    QString filter_;
    mutable QList<Row> rows_;
    mutable bool stale_ = true;
};
